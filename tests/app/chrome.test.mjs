// The overlay's chrome in the real program: the settings dialog from the tray,
// its circle colour reaching the round highlight, its start-minimized switch
// reaching the settings file and the next start (or telling why it could
// not), and the shortcuts help.
import { test, describe, before, after } from "node:test";
import { mkdirSync, rmSync, statSync } from "node:fs";
import assert from "node:assert/strict";
import { sleep, waitFor } from "./lib/desktop.mjs";
import { App, readSettings, settingsPath, startOnDesktop, stopOnDesktop } from "./lib/app.mjs";
import { Tray } from "./lib/tray.mjs";
import { clickElement, rectOf, setInputValue, toScreen, waitForPixel } from "./lib/workspace.mjs";

const DIALOG = "[data-testid=settings-dialog]";
const SWITCH = "#start-minimized-toggle";
const ERROR = "[data-testid=start-minimized-error]";
const HELP = "[role=dialog][aria-labelledby=shortcuts-modal-title]";

async function shown(wd, selector) {
  const r = await rectOf(wd, selector);
  return r !== null && r.width > 0 && r.height > 0;
}

async function mainMapped(d, app) {
  return (await d.geometry(app.mainId)).mapped;
}

describe("settings dialog, round highlight colour and shortcuts help", () => {
  let d, app, tray, wd;
  before(async () => {
    ({ d, app, tray } = await startOnDesktop({ beneath: ["#ffffff", 80, 520, 160, 160, "white-beneath"] }));
    wd = await app.mainPage();
  });
  after(() => stopOnDesktop(app, d));

  async function openSettings() {
    if (await shown(wd, DIALOG)) return;
    await tray.click("Settings");
    await waitFor("settings dialog", () => shown(wd, DIALOG));
  }

  test("the tray's Settings opens the dialog, drawn above the overlay", async () => {
    assert.equal(await shown(wd, DIALOG), false);
    await tray.click("Settings");
    await waitFor("settings dialog", () => shown(wd, DIALOG));
    assert.equal(await wd.execute(`return document.querySelector('${DIALOG} [data-slot=dialog-title]').textContent`), "Settings");
    // The panel's dark background is on the screen, not only in the page.
    const r = await rectOf(wd, DIALOG);
    const p = await toScreen(d, app, r.x + 10, r.y + r.height / 2);
    await waitForPixel(d, p.x, p.y, "dark settings panel", (c) => c.r < 70 && c.g < 70 && c.b < 90);
  });

  test("with the disc shown, a circle colour set in the dialog recolours the disc", async () => {
    await openSettings();
    const x = 160;
    const y = 600;
    await d.run("xdotool", ["mousemove", "--sync", String(x), String(y)]);
    // A point inside the disc (radius 24) but away from where the pointer is drawn.
    const px = x + 12;
    const backdrop = await d.pixel(px, y);
    assert.ok(Math.abs(backdrop.r - backdrop.b) < 10, `expected grey beneath, got ${JSON.stringify(backdrop)}`);

    await d.key("ctrl+shift+x");
    await waitForPixel(d, px, y, "the yellow disc", (c) => c.r - c.b > 40 && c.g - c.b > 30);

    await setInputValue(wd, "[data-testid=circle-color-picker]", "#0000ff");
    await waitForPixel(d, px, y, "the disc turned blue", (c) => c.b - c.r > 40 && c.b - c.g > 40);
    assert.equal(await wd.execute("return localStorage.getItem('circleHighlightColor')"), "#0000ff");

    await d.key("ctrl+shift+x");
    await waitForPixel(d, px, y, "the disc gone", (c) => Math.abs(c.r - c.b) < 10 && Math.abs(c.r - backdrop.r) < 10);
  });

  test("Ctrl+Shift+/ brings the hidden overlay back with the shortcuts help open", async () => {
    if (await shown(wd, DIALOG)) {
      await clickElement(d, app, wd, "[data-testid=settings-close-button]");
      await waitFor("settings dialog closed", async () => !(await shown(wd, DIALOG)));
    }
    await d.key("ctrl+shift+d");
    await waitFor("main hidden", async () => !(await mainMapped(d, app)));
    await d.key("ctrl+shift+slash");
    await waitFor("main shown", () => mainMapped(d, app));
    await waitFor("shortcuts help", () => shown(wd, HELP));
    assert.equal(await wd.execute(`return document.getElementById('shortcuts-modal-title').textContent.trim()`), "Keyboard Shortcuts");
    await d.key("Escape");
    await waitFor("shortcuts help closed", async () => !(await shown(wd, HELP)));
  });

  test("the first key after the overlay comes back reaches the page, also when the page answered the hiding keys late", async () => {
    // The page holds up its answer to the Ctrl press of Ctrl+Shift+D until
    // the overlay is hidden, and answers the Shift press while it is.
    await wd.execute(`window.__seen = [];
      window.addEventListener("keydown", (e) => {
        if (e.key === "Control" && !__seen.length) for (const end = performance.now() + 500; performance.now() < end;);
        __seen.push(e.key);
      }, true)`);
    await sleep(400); // presses within 300 ms of the last one (the help test's) are ignored
    await d.key("ctrl+shift+d");
    await waitFor("main hidden", async () => !(await mainMapped(d, app)));
    await waitFor("Ctrl and Shift answered", () => wd.execute("return __seen.includes('Shift')"));
    await d.key("ctrl+shift+slash");
    await waitFor("main shown", () => mainMapped(d, app));
    await waitFor("shortcuts help", () => shown(wd, HELP));
    await d.key("Escape");
    await waitFor("shortcuts help closed", async () => !(await shown(wd, HELP)), { timeout: 5000 });
  });

  test("a start-minimized write that fails is told in the dialog and on standard error", async () => {
    // A folder in place of the file stops root as well.
    const file = settingsPath(d);
    mkdirSync(file, { recursive: true });
    try {
      await openSettings();
      await waitFor("switch answered", () => wd.execute(`return !document.querySelector('${SWITCH}').disabled`));
      assert.equal(await wd.execute(`return document.querySelector('${SWITCH}').getAttribute('aria-checked')`), "false");
      await clickElement(d, app, wd, SWITCH);
      const told = await waitFor("the failure in the dialog", () => wd.execute(`return document.querySelector('${ERROR}')?.textContent`));
      assert.equal(told, "Start minimized could not be saved: Is a directory (os error 21)");
      await waitFor("switch back to the stored value", async () =>
        (await wd.execute(`return document.querySelector('${SWITCH}').getAttribute('aria-checked')`)) === "false");
      await waitFor("the line on standard error", () => app.stderr.includes(`Failed to save settings to ${file}: Is a directory (os error 21)\n`));
      assert.equal(app.stderr.split("\n").filter((l) => l.startsWith("Failed to save settings")).length, 1);
      assert.ok(statSync(file).isDirectory());
    } finally {
      rmSync(file, { recursive: true, force: true });
    }
    await clickElement(d, app, wd, "[data-testid=settings-close-button]");
    await waitFor("settings dialog closed", async () => !(await shown(wd, DIALOG)));
    await openSettings();
    assert.equal(await wd.execute(`return document.querySelector('${ERROR}')`), null);
  });

  test("clicking start minimized writes settings.json and the next start stays hidden", async () => {
    await openSettings();
    await waitFor("switch answered", () => wd.execute(`return !document.querySelector('${SWITCH}').disabled`));
    assert.equal(await wd.execute(`return document.querySelector('${SWITCH}').getAttribute('aria-checked')`), "false");
    await clickElement(d, app, wd, SWITCH);
    await waitFor("start_minimized in settings.json", () => JSON.parse(readSettings(d) ?? "{}").start_minimized === true);
    assert.equal(await wd.execute(`return document.querySelector('${SWITCH}').getAttribute('aria-checked')`), "true");

    await wd.close();
    app.wd = null;
    await tray.click("Quit");
    assert.equal((await app.exited()).code, 0);

    app = await App.start(d, { automation: true, waitMain: false });
    tray = new Tray(d);
    await tray.locate();
    // Once the page has loaded, a start that shows the overlay has long shown it.
    wd = await app.webdriver();
    await wd.useWindow("main");
    await waitFor("page loaded", () => wd.execute("return document.readyState === 'complete'"));
    const ids = await d.windowsNamed("Inkveil");
    assert.ok(ids.length > 0);
    for (const id of ids) assert.equal((await d.geometry(id)).mapped, false, `window ${id} is shown`);

    await tray.click("Show/Hide");
    await app.mainWindow();
    await waitFor("main shown", () => mainMapped(d, app));
  });
});
