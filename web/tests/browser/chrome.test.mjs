// The overlay's chrome in chromium over the real workspace: the settings
// dialog, the command palette, the shortcuts help, the onboarding tour and the
// update notice, driven as a user would and checked through the bridge calls
// and local storage.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { startHarness, waitFor } from "./harness.mjs";

const UPDATE_HOST = "https://updates.inkveil.invalid";
const UPDATE = {
  versionUrl: `${UPDATE_HOST}/inkveil/raw/inkveil-app-latest-version.txt`,
  downloadUrl: "https://inkveil.invalid/download",
};

const COMMANDS = {
  get_start_minimized: true,
  set_start_minimized: null,
  get_settings: () => ({ start_minimized: true }),
  "plugin:dialog|ask": false,
  "plugin:opener|open_url": null,
};

let h;
let published = "0.0.27\n";
const versionRequests = [];

before(async () => {
  h = await startHarness({ update: UPDATE });
  // The version file's host is allowed by the policy; answer it here with the
  // CORS header its real host must send.
  await h.context.route(`${UPDATE_HOST}/**`, (route) => {
    versionRequests.push(route.request().url());
    route.fulfill({
      status: 200,
      contentType: "text/plain",
      headers: { "Access-Control-Allow-Origin": "*" },
      body: published,
    });
  });
});
after(async () => {
  await h?.stop();
});

async function openMain({ tourDone = true, commands = {} } = {}) {
  const p = await h.openPage("main", { ...COMMANDS, ...commands }, { fallback: null });
  await p.page.evaluate((done) => {
    localStorage.clear();
    if (done) localStorage.setItem("inkveil_tutorial_completed", "true");
  }, tourDone);
  await p.page.reload();
  // Only what the reloaded page does counts.
  p.calls.length = 0;
  versionRequests.length = 0;
  await p.page.waitForSelector(".excalidraw canvas.interactive", { timeout: 20_000 });
  return p;
}

// (Font requests are the workspace's business and are checked there.)
const progressText = (page) => page.locator(".driver-popover-progress-text").textContent().catch(() => null);

const noErrors = async (p) => {
  assert.deepEqual(p.consoleErrors.filter((e) => !/font/i.test(e)), []);
  assert.deepEqual(p.pageErrors.map(String), []);
  assert.deepEqual((await p.violations()).filter((v) => !v.directive.startsWith("font-src")), []);
};

describe("settings dialog", () => {
  it("opens from the tray event, switches start minimized and recolours the highlights", async () => {
    const p = await openMain();
    const { page } = p;
    await waitFor("listening to show-settings", () => p.listening().includes("show-settings"));
    await p.emit("show-settings");
    const dialog = page.getByTestId("settings-dialog");
    await dialog.waitFor();
    const toggle = page.getByTestId("start-minimized-toggle");
    await waitFor("the stored value", async () => (await toggle.getAttribute("aria-checked")) === "true");
    assert.equal(await toggle.isEnabled(), true);

    // The panel is the topmost thing at the window's centre.
    assert.equal(
      await page.evaluate(() => !!document.elementFromPoint(640, 400)?.closest("[data-testid=settings-dialog]")),
      true,
    );

    await page.getByText("Start minimized to tray").click();
    assert.equal(await toggle.getAttribute("aria-checked"), "false");
    await waitFor("the set call", () => p.callsOf("set_start_minimized").length === 1);
    assert.deepEqual(p.callsOf("set_start_minimized"), [{ enabled: false }]);

    await page.getByTestId("cursor-color-picker").fill("#123456");
    await page.getByTestId("circle-color-picker").fill("#abcdef");
    await waitFor("the colour commands", () => p.callsOf("set_cursor_circle_highlight_color").length > 0);
    assert.deepEqual(p.callsOf("set_cursor_highlight_color").at(-1), { color: "#123456" });
    assert.deepEqual(p.callsOf("set_cursor_circle_highlight_color").at(-1), { color: "#abcdef" });
    assert.equal(await page.evaluate(() => localStorage.getItem("cursorHighlightColor")), "#123456");

    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    // A press outside the panel closes it too; the colours stay.
    await p.emit("show-settings");
    await dialog.waitFor();
    assert.equal(await page.getByTestId("circle-color-picker").inputValue(), "#abcdef");
    await page.mouse.click(20, 780);
    await dialog.waitFor({ state: "detached" });

    await p.emit("show-settings");
    await page.getByTestId("settings-close-button").click();
    await dialog.waitFor({ state: "detached" });
    await noErrors(p);
    await p.close();
  });
});

describe("command palette", () => {
  it("opens with Ctrl+K, finds by keyword, runs the entry and closes", async () => {
    const p = await openMain();
    const { page } = p;
    await page.locator(".excalidraw canvas.interactive").click({ position: { x: 700, y: 500 } });
    await page.keyboard.press("Control+k");
    const palette = page.getByRole("dialog", { name: "Inkveil command palette" });
    await palette.waitFor();
    const input = page.getByPlaceholder("Type a command...");
    assert.equal(await input.evaluate((el) => el === document.activeElement), true);
    const style = await palette.evaluate((el) => ({ z: getComputedStyle(el).zIndex, position: getComputedStyle(el).position }));
    assert.deepEqual(style, { z: "100001", position: "fixed" });
    assert.equal(await page.getByRole("option").count(), 28);

    await input.fill("spotlight");
    assert.deepEqual(
      (await page.getByRole("option").allTextContents()).sort(),
      ["Circle highlight: ToggleCtrl+Shift+X", "Cursor highlight: ToggleCtrl+Shift+C"],
    );
    await input.fill("zzz");
    await page.getByText("No commands found.").waitFor();
    await input.fill("circle color: red");
    await page.keyboard.press("Enter");
    await palette.waitFor({ state: "detached" });
    await waitFor("the colour command", () => p.callsOf("set_cursor_circle_highlight_color").length === 1);
    assert.deepEqual(p.callsOf("set_cursor_circle_highlight_color"), [{ color: "#ff0000" }]);

    // "Tool: Draw" selects the editor's free-draw tool.
    await page.keyboard.press("Control+k");
    await palette.waitFor();
    await input.fill("Tool: Draw");
    await page.keyboard.press("Enter");
    await palette.waitFor({ state: "detached" });
    await waitFor("free draw selected", () =>
      page.evaluate(() => document.querySelector('[data-testid="toolbar-freedraw"]')?.checked === true),
    );

    // A press on the dimmed area closes it and runs nothing.
    const before = p.calls.length;
    await page.keyboard.press("Control+k");
    await palette.waitFor();
    await page.mouse.click(20, 780);
    await palette.waitFor({ state: "detached" });
    assert.deepEqual(p.calls.slice(before), []);
    await noErrors(p);
    await p.close();
  });
});

describe("shortcuts help", () => {
  it("opens from the event, keeps the focus, lays out by width and closes on the backdrop", async () => {
    const p = await openMain();
    const { page } = p;
    await waitFor("listening to show-shortcuts", () => p.listening().includes("show-shortcuts"));
    await p.emit("show-shortcuts");
    const help = page.getByRole("dialog", { name: "Keyboard Shortcuts" });
    await help.waitFor();
    const close = page.getByRole("button", { name: "Close shortcuts modal" });
    const focused = () => close.evaluate((el) => el === document.activeElement);
    assert.equal(await focused(), true);
    await page.keyboard.press("Tab");
    assert.equal(await focused(), true);
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focused(), true);

    const columns = () =>
      page.evaluate(() => {
        const content = document.querySelector("[role=dialog] h3").parentElement.parentElement;
        return getComputedStyle(content).gridTemplateColumns.split(" ").length;
      });
    assert.equal(await columns(), 2);
    const row = page.getByText("Selection tool").locator("..");
    assert.deepEqual(await row.locator("kbd").allTextContents(), ["V", "1"]);

    await page.getByText("Undo").click();
    await page.mouse.click(5, 5);
    await help.waitFor({ state: "detached" });

    await page.setViewportSize({ width: 900, height: 700 });
    await p.emit("show-shortcuts");
    await help.waitFor();
    assert.equal(await columns(), 1);
    await page.keyboard.press("Escape");
    await help.waitFor({ state: "detached" });
    await page.setViewportSize({ width: 1280, height: 800 });
    await noErrors(p);
    await p.close();
  });
});

describe("onboarding tour and update notice", () => {
  it("runs the first tour to its end, then offers the newer version and opens the download page", async () => {
    published = "0.0.28\n";
    const p = await openMain({ tourDone: false, commands: { "plugin:dialog|ask": true } });
    const { page } = p;
    const title = page.locator(".driver-popover-title");
    await waitFor("the welcome step", async () => (await title.textContent().catch(() => null)) === "Welcome to Inkveil");
    const progress = await progressText(page);
    const total = Number(/^1 \/ (\d+)$/.exec(progress)?.[1]);
    assert.ok(total >= 6 && total <= 19, progress);
    assert.equal(await page.locator(".driver-popover.inkveil-tutorial-popover").count(), 1);

    const next = page.locator(".driver-popover-next-btn");
    await next.click();
    await waitFor("the canvas step", async () => (await title.textContent()) === "Your drawing canvas");
    await next.click();
    await waitFor("the first tool step", async () => (await title.textContent()) === "Select and move");
    // The tool is highlighted through a box laid over its toolbar button.
    const overlap = await page.evaluate(() => {
      const proxy = document.getElementById("driver-toolbar-proxy")?.getBoundingClientRect();
      const button = document.querySelector('[data-testid="toolbar-selection"]').closest("label").getBoundingClientRect();
      if (!proxy) return null;
      const cx = proxy.left + proxy.width / 2;
      const cy = proxy.top + proxy.height / 2;
      return cx >= button.left && cx <= button.right && cy >= button.top && cy <= button.bottom;
    });
    assert.equal(overlap, true);
    assert.equal(versionRequests.length, 0, "no check while the tour runs");

    for (let step = 4; step <= total; step++) {
      await next.click();
      await waitFor(`step ${step}`, async () => (await progressText(page)) === `${step} / ${total}`);
    }
    assert.equal(await title.textContent(), "You are ready");
    assert.equal(await next.textContent(), "Start drawing");
    await next.click();
    await title.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => localStorage.getItem("inkveil_tutorial_completed")), "true");
    assert.equal(await page.locator("#driver-toolbar-proxy").count(), 0);

    await waitFor("the question", () => p.callsOf("plugin:dialog|ask").length === 1, { timeout: 6000 });
    assert.match(versionRequests[0], new RegExp(`^${UPDATE.versionUrl.replace(/\./g, "\\.")}\\?\\d+$`));
    assert.deepEqual(p.callsOf("plugin:dialog|ask")[0], {
      message: "A new version 0.0.28 is available!\n\nCurrent version: 0.0.27\n\nWould you like to download it now?",
      title: "Update Available",
      kind: "info",
      okLabel: "Install latest version",
      cancelLabel: "Skip this version",
    });
    await waitFor("the download page", () => p.callsOf("plugin:opener|open_url").length === 1);
    assert.deepEqual(p.callsOf("plugin:opener|open_url"), [{ url: UPDATE.downloadUrl }]);

    // "Show Instruction" replays the tour.
    await p.emit("show-tutorial");
    await waitFor("the replay", async () => (await title.textContent().catch(() => null)) === "Welcome to Inkveil");

    // The help requested during the tour ends the tour and opens the help.
    await p.emit("show-shortcuts");
    await page.getByRole("dialog", { name: "Keyboard Shortcuts" }).waitFor();
    assert.equal(await title.count(), 0);
    await noErrors(p);
    await p.close();
    published = "0.0.27\n";
  });

  it("leaves out the properties step while the panel is closed and a hidden tool", async () => {
    const p = await openMain();
    const { page } = p;
    await page.getByTitle("Hide properties").click();
    await page.addStyleTag({ content: '.excalidraw [data-testid="toolbar-diamond"] { display: none !important; }' });
    await p.emit("show-tutorial");
    const title = page.locator(".driver-popover-title");
    await waitFor("the welcome step", async () => (await title.textContent().catch(() => null)) === "Welcome to Inkveil");
    const titles = [];
    const total = Number((await progressText(page)).split(" / ")[1]);
    for (let step = 1; ; step++) {
      titles.push(await title.textContent());
      if (step === total) break;
      await page.locator(".driver-popover-next-btn").click();
      await waitFor(`step ${step + 1}`, async () => (await progressText(page)) === `${step + 1} / ${total}`);
    }
    assert.equal(await page.locator(".driver-popover-next-btn").textContent(), "Start drawing");
    assert.ok(!titles.includes("Draw diamonds"), titles.join(", "));
    assert.ok(!titles.includes("Edit element properties"), titles.join(", "));
    assert.ok(titles.includes("Draw rectangles"), titles.join(", "));
    await page.keyboard.press("Escape");
    await title.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => localStorage.getItem("inkveil_tutorial_completed")), "true");
    await p.close();
  });
});
