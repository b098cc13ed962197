// The drawing workspace with the real editor: drawing, pages, clearing,
// numbered markers and the pages sidebar, checked through what reaches
// local storage.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { startHarness, waitFor } from "./harness.mjs";

const COMMANDS = {
  set_window_opacity: null,
  toggle_window_visibility: null,
  get_settings: () => ({ start_minimized: false }),
  "plugin:dialog|confirm": true,
};

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.stop();
});

async function waitForCanvas(page) {
  await page.waitForSelector(".excalidraw canvas.interactive", { timeout: 20_000 });
}

// A main page over empty storage, with the tour marked done so it stays away.
// The storage is reset from a page of the origin that is no workspace, whose
// unload would write its chats back.
async function openWorkspace(commands = {}, storedChats = null) {
  const blank = await h.openPage("none", {}, { pagePath: "/favicon.png" });
  await blank.page.evaluate((chats) => {
    localStorage.clear();
    localStorage.setItem("inkveil_tutorial_completed", "true");
    if (chats) localStorage.setItem("excalidraw_chats", JSON.stringify(chats));
  }, storedChats);
  await blank.close();
  const p = await h.openPage("main", { ...COMMANDS, ...commands });
  await waitForCanvas(p.page);
  return p;
}

async function reload(page) {
  await page.reload();
  await waitForCanvas(page);
}

const readChats = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("excalidraw_chats") ?? "null"));

const allPages = (chats) => (chats ?? []).flatMap((chat) => chat.pages);

async function drag(page, from, to) {
  await page.mouse.move(from[0], from[1]);
  await page.mouse.down();
  await page.mouse.move(to[0], to[1], { steps: 12 });
  await page.mouse.up();
}

// Drawn with the pen every page starts with.
const stroke = (page, x = 600, y = 450) => drag(page, [x, y], [x + 120, y + 60]);

async function openPagesView(page) {
  await page.getByTitle("Open sidebar").click();
  await page.locator("[class*=chatContent]").first().click();
  await page.getByTitle("New page").waitFor();
}

const pageRow = (page, title) => page.locator("[class*=pageItem]").filter({ hasText: title });

describe("drawing and pages", () => {
  it("keeps a rectangle drawn by dragging across a reload", async () => {
    const { page, close } = await openWorkspace();
    await page.locator('label:has([data-testid="toolbar-rectangle"])').click();
    await drag(page, [600, 400], [720, 480]);
    await reload(page);
    const rectangles = allPages(await readChats(page)).flatMap((p) => p.elements).filter((e) => e.type === "rectangle");
    assert.equal(rectangles.length, 1);
    assert.ok(Math.abs(rectangles[0].width - 120) <= 2, `width ${rectangles[0].width}`);
    await close();
  });

  it("starts a new page empty while the page left keeps its strokes", async () => {
    const { page, close } = await openWorkspace();
    await stroke(page);
    await openPagesView(page);
    await page.getByTitle("New page").click();
    await waitForCanvas(page);
    const [left, fresh] = (await readChats(page))[0].pages;
    assert.deepEqual(left.elements.map((e) => e.type), ["freedraw"]);
    assert.equal(fresh.elements.length, 0);

    // The new page's canvas is empty: the unload save writes nothing into it.
    await reload(page);
    const chat = (await readChats(page)).find((c) => c.pages.some((p) => p.id === fresh.id));
    assert.deepEqual(chat.pages.map((p) => p.elements.length), [1, 0]);
    await close();
  });

  it("keeps strokes not yet saved when another page is pinned or renamed", async () => {
    const { page, close } = await openWorkspace();
    await openPagesView(page);
    await page.getByTitle("New page").click();
    await waitForCanvas(page);
    await page.getByTitle("Close sidebar").click();
    await stroke(page);
    await page.getByTitle("Open sidebar").click();
    const first = pageRow(page, "Drawing").first();
    await first.hover();
    await first.getByTitle("Pin").click();
    const pinned = page.locator("[class*=pageItem]").first();
    await pinned.hover();
    await pinned.getByTitle("Rename").click();
    await page.locator("[class*=pageInput]").fill("Other");
    await page.keyboard.press("Enter");
    await pageRow(page, "Other").waitFor();
    await reload(page);
    const pages = allPages(await readChats(page));
    assert.equal(pages.filter((p) => p.isPinned).length, 1);
    const drawn = pages.filter((p) => p.elements.length > 0);
    assert.equal(drawn.length, 1);
    assert.equal(drawn[0].isPinned, false);
    assert.deepEqual(pages.filter((p) => p.isPinned).map((p) => p.title), ["Other"]);
    await close();
  });

  it("asks before clearing and empties the page only when accepted", async () => {
    let answer = false;
    const p = await openWorkspace({ "plugin:dialog|confirm": () => answer });
    const { page } = p;
    await stroke(page);
    await page.getByTestId("clear-canvas-button").click();
    await waitFor("the question", () => p.callsOf("plugin:dialog|confirm").length === 1);
    assert.deepEqual(p.callsOf("plugin:dialog|confirm")[0], {
      message: "Are you sure you want to clear the canvas? This cannot be undone.",
      title: "Clear Canvas",
      kind: "warning",
    });
    answer = true;
    await page.keyboard.press("Control+Shift+T");
    await waitFor("the clear", async () => (await readChats(page))?.[0].pages[0].elements.length === 0);
    // Nothing comes back from the live canvas either.
    await reload(page);
    assert.equal(allPages(await readChats(page)).filter((pg) => pg.elements.length > 0).length, 0);
    assert.equal(p.callsOf("plugin:dialog|confirm").length, 2);
    await p.close();
  });
});

describe("switching pages", () => {
  // Red pixels of the editor's drawing in a page rectangle.
  const redPixels = (page, [x, y, width, height]) =>
    page.evaluate(([x, y, width, height]) => {
      const canvas = document.querySelector(".excalidraw canvas.static");
      const data = canvas.getContext("2d").getImageData(x, y, width, height).data;
      let n = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] > 150 && data[i + 1] < 90 && data[i + 2] < 90 && data[i + 3] > 100) n++;
      return n;
    }, [x, y, width, height]);

  it("keeps a stroke drawn just before another page is opened, and shows it on coming back", async () => {
    const { page, close } = await openWorkspace();
    await openPagesView(page);
    await page.getByTitle("New page").click();
    await waitForCanvas(page);
    const rows = page.locator("[class*=pageContent]");
    await rows.nth(0).click();
    await waitForCanvas(page);
    const [a] = (await readChats(page))[0].pages;

    await stroke(page);
    // Straight after the stroke, well within the delay of the save while drawing.
    const { savedBefore, savedAtSwitch } = await page.evaluate((id) => {
      const strokesOf = () =>
        JSON.parse(localStorage.getItem("excalidraw_chats")).flatMap((c) => c.pages).find((p) => p.id === id).elements.length;
      const savedBefore = strokesOf();
      document.querySelectorAll("[class*=pageContent]")[1].click();
      return { savedBefore, savedAtSwitch: strokesOf() };
    }, a.id);
    assert.equal(savedBefore, 0);
    assert.equal(savedAtSwitch, 1);
    await waitForCanvas(page);
    await rows.nth(0).click();
    await waitForCanvas(page);
    await waitFor("the stroke on page A", async () => (await redPixels(page, [590, 400, 150, 120])) > 50);
    await close();
  });

  it("shows each page opened with its own strokes only, and keeps each page's strokes its own", async () => {
    const { page, close } = await openWorkspace();
    await stroke(page);
    await openPagesView(page);
    await page.getByTitle("New page").click();
    await waitForCanvas(page);
    const firstStroke = [590, 400, 150, 120];
    await waitFor("the new page empty", async () => (await redPixels(page, firstStroke)) === 0);
    await page.getByTitle("Close sidebar").click();
    await stroke(page, 300, 200);
    await page.getByTitle("Open sidebar").click();
    await page.locator("[class*=pageContent]").nth(0).click();
    await waitFor("the first page's stroke", async () => (await redPixels(page, firstStroke)) > 50);
    assert.equal(await redPixels(page, [290, 150, 150, 120]), 0);
    await reload(page);
    const [first, second] = (await readChats(page))[0].pages;
    assert.deepEqual([first, second].map((p) => p.elements.length), [1, 1]);
    assert.ok(second.elements[0].x < 500, `the second page holds only its own stroke, at x ${second.elements[0].x}`);
    await close();
  });
});

describe("damaged pages", () => {
  it("opens a page with damaged entries with its intact elements and a working editor", async () => {
    const intact = [
      { id: "rect", type: "rectangle", x: 700, y: 150, width: 80, height: 60 },
      { id: "pen", type: "freedraw", x: 700, y: 300, width: 80, height: 10, points: [[0, 0], [40, 10], [80, 0]] },
      { type: "ellipse", x: 900, y: 150, width: 50, height: 50 },
    ];
    const damaged = [
      null,
      7,
      "junk",
      { id: "pointsText", type: "freedraw", x: 10, y: 10, points: "0,0 5,5" },
      { id: "noPoints", type: "freedraw", x: 10, y: 10 },
      { id: "noArrowPoints", type: "arrow", x: 10, y: 10 },
    ];
    const hurt = {
      id: "page_hurt", title: "Hurt", timestamp: Date.now(), isPinned: false, nextAutoNumber: 1,
      elements: [...damaged.slice(0, 3), intact[0], ...damaged.slice(3), intact[1], intact[2]],
      appState: {},
    };
    const { page, close, pageErrors, callsOf } = await openWorkspace(
      { keep_unreadable_drawings: () => "/data/unreadable-drawings-1.json" },
      [{ id: "chat_hurt", title: "Hurt chat", timestamp: Date.now(), pages: [hurt] }],
    );
    await page.getByTitle("Open sidebar").click();
    await page.locator("[class*=chatContent]").filter({ hasText: "Hurt chat" }).click();
    await page.getByText("Hurt", { exact: true }).waitFor();
    await page.getByTitle("Close sidebar").click();
    await waitForCanvas(page);
    // The editor still draws: a stroke lands on the repaired page.
    await stroke(page, 400, 500);
    await reload(page);
    const stored = allPages(await readChats(page)).find((p) => p.id === "page_hurt");
    const kept = stored.elements.map((e) => e.id ?? "");
    assert.deepEqual(kept.slice(0, 2), ["rect", "pen"]);
    assert.equal(stored.elements[2].type, "ellipse");
    assert.ok(stored.elements[2].id, "the ellipse got an id");
    assert.equal(stored.elements.filter((e) => e.type === "freedraw").length, 2);
    assert.equal(stored.elements.length, 4);
    const copies = callsOf("keep_unreadable_drawings").map(({ text }) => JSON.parse(text));
    assert.equal(copies.length, 1);
    assert.deepEqual(copies[0][0].pages[0].elements, hurt.elements);
    assert.deepEqual(pageErrors, []);
    await close();
  });
});

describe("numbered markers", () => {
  it("drops 1, 2, 3 on clicks and nothing for a stroke", async () => {
    const { page, close } = await openWorkspace();
    await page.getByRole("button", { name: "Enable auto numbering" }).click();
    const badge = page.locator("[class*=badge]");
    await badge.filter({ hasText: /^1$/ }).waitFor();
    for (const [i, x] of [500, 600, 700].entries()) {
      await page.mouse.click(x, 400);
      await badge.filter({ hasText: new RegExp(`^${i + 2}$`) }).waitFor();
    }
    await stroke(page, 500, 550);
    // A new rectangle and a box selection are drags as well.
    await page.locator('label:has([data-testid="toolbar-rectangle"])').click();
    await drag(page, [800, 500], [880, 560]);
    await page.locator('label:has([data-testid="toolbar-selection"])').click();
    await drag(page, [300, 600], [360, 700]);
    await page.waitForTimeout(300);
    assert.equal(await badge.textContent(), "4");

    await reload(page);
    const elements = allPages(await readChats(page)).flatMap((p) => p.elements);
    const labels = elements.filter((e) => e.type === "text");
    assert.deepEqual(labels.map((e) => e.text), ["1", "2", "3"]);
    assert.deepEqual(labels.map((e) => e.fontSize), [17, 17, 17]);
    const discs = elements.filter((e) => e.type === "ellipse" && e.width === 40);
    assert.equal(discs.length, 3);
    // Centred on the click (the canvas fills the window at zoom 1).
    assert.deepEqual([discs[0].x, discs[0].y], [480, 380]);
    assert.equal(labels[0].containerId, discs[0].id);
    const shadow = elements.find((e) => e.type === "ellipse" && e.width === 44);
    assert.deepEqual(shadow.groupIds, discs[0].groupIds);
    assert.equal(allPages(await readChats(page)).find((p) => p.nextAutoNumber === 4) !== undefined, true);
    await close();
  });
});

describe("page keys with the editor focused", () => {
  it("toggles the tint twice with Ctrl+T and opens the palette, whose tool command the editor follows", async () => {
    const p = await openWorkspace();
    const { page } = p;
    await stroke(page);
    await page.keyboard.press("Control+t");
    await page.keyboard.press("Control+t");
    await waitFor("two tint changes", () => p.callsOf("set_window_opacity").length === 3);
    assert.deepEqual(p.callsOf("set_window_opacity").map((a) => a.opacity), [0, 0.8, 0]);
    assert.equal(await page.evaluate(() => localStorage.getItem("transparentMode")), "false");

    await page.keyboard.press("Control+k");
    await page.getByPlaceholder("Type a command...").fill("Tool: Rectangle");
    await page.keyboard.press("Enter");
    await page.getByPlaceholder("Type a command...").waitFor({ state: "detached" });
    // The editor's own Ctrl+K (a link for the selection) did not open.
    assert.equal(await page.locator(".excalidraw .link-popup, .excalidraw .ElementLinkDialog").count(), 0);
    await drag(page, [300, 500], [380, 580]);
    await reload(page);
    const types = allPages(await readChats(page)).flatMap((pg) => pg.elements.map((e) => e.type));
    assert.deepEqual(types.sort(), ["freedraw", "rectangle"]);
    await p.close();
  });
});

describe("pages sidebar", () => {
  it("creates, renames, pins and deletes pages that stay so after a reload", async () => {
    const { page, close } = await openWorkspace();
    await openPagesView(page);
    await page.getByTitle("New page").click();
    await page.getByTitle("New page").click();
    await waitFor("three pages", async () => (await page.locator("[class*=pageItem]").count()) === 3);

    const rows = page.locator("[class*=pageItem]");
    await rows.nth(1).hover();
    await rows.nth(1).getByTitle("Rename").click();
    await page.locator("[class*=pageInput]").fill("  Agenda  ");
    await page.keyboard.press("Enter");
    await pageRow(page, "Agenda").waitFor();

    await pageRow(page, "Agenda").hover();
    await pageRow(page, "Agenda").getByTitle("Pin").click();
    await page.getByText("📌 Pinned").waitFor();

    const [kept, agenda, doomed] = (await readChats(page))[0].pages.map((p) => p.id);
    const last = page.locator("[class*=pageItem]").last();
    await last.hover();
    await last.getByTitle("Delete").click();
    await waitFor("two pages", async () => (await page.locator("[class*=pageItem]").count()) === 2);

    await reload(page);
    const chat = (await readChats(page)).find((c) => c.pages.some((p) => p.id === agenda));
    assert.deepEqual(chat.pages.map((p) => p.id), [kept, agenda]);
    assert.ok(!allPages(await readChats(page)).some((p) => p.id === doomed));
    assert.deepEqual(chat.pages.map((p) => [p.title, p.isPinned]), [[chat.pages[0].title, false], ["Agenda", true]]);
    await close();
  });
});
