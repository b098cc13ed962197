// The drawing workspace as a user meets it: a stroke drawn with the pointer
// outlives "Quit", and Ctrl+T lays the dark backdrop over the desktop and
// takes it away again.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./lib/desktop.mjs";
import { App, startOnDesktop, stopOnDesktop } from "./lib/app.mjs";
import { countPixels, drag, focusMain, storedChats, toolbarOnScreen, toScreen, waitForPixel } from "./lib/workspace.mjs";

const isWhite = (p) => p.r > 235 && p.g > 235 && p.b > 235;
// Black at 0.8 over white leaves about 51 of 255.
const isDimmed = (p) => [p.r, p.g, p.b].every((c) => c >= 35 && c <= 70);

describe("drawing on the overlay", () => {
  let d, app, tray;
  before(async () => ({ d, app, tray } = await startOnDesktop({ beneath: ["#ffffff", 80, 520, 160, 160, "white-beneath"] })));
  after(() => stopOnDesktop(app, d));

  test("a freehand stroke drawn with the pointer is in its page after Quit and a new start", async () => {
    const wd = await app.mainPage();
    await toolbarOnScreen(d, app, wd);
    const from = await toScreen(d, app, 500, 420);
    const points = [from, { x: from.x + 120, y: from.y + 30 }, { x: from.x + 240, y: from.y - 20 }];
    await drag(d, points);
    // The pen is red: the stroke shows on the screen before anything is saved.
    const area = { x: from.x - 10, y: from.y - 40, width: 260, height: 90 };
    await waitFor("red stroke on the screen", async () =>
      (await countPixels(d, area, (p) => p.r > 150 && p.g < 90 && p.b < 90)) > 150);

    await wd.close();
    app.wd = null;
    await tray.click("Quit");
    assert.equal((await app.exited()).code, 0);

    app = await App.start(d, { automation: true });
    const wd2 = await app.mainPage();
    const chats = await storedChats(wd2);
    const holding = chats.flatMap((c) => c.pages).filter((p) => p.elements.some((e) => e.type === "freedraw"));
    assert.equal(holding.length, 1, JSON.stringify(chats));
    const [page] = holding;
    const strokes = page.elements.filter((e) => e.type === "freedraw" && !e.isDeleted);
    assert.equal(strokes.length, 1, JSON.stringify(page.elements.map((e) => e.type)));
    const [stroke] = strokes;
    assert.equal(stroke.strokeColor, "#ff0000");
    // From where the button went down to where it came up, 240 pixels at zoom 1; the
    // editor takes one move per frame, so on a busy machine the path between is thin.
    const origin = await toScreen(d, app, 0, 0);
    assert.deepEqual([stroke.x, stroke.y], [from.x - origin.x, from.y - origin.y]);
    const xs = stroke.points.map((p) => p[0]);
    assert.ok(Math.max(...xs) - Math.min(...xs) > 200, `width ${Math.max(...xs) - Math.min(...xs)}`);
    // Every start opens a fresh, empty page; the stroke stays in the page it was drawn on.
    await toolbarOnScreen(d, app, wd2);
    assert.equal(await countPixels(d, area, (p) => p.r > 150 && p.g < 90 && p.b < 90), 0);
  });

  test("Ctrl+T darkens the window beneath to about a fifth and Ctrl+T again clears it", async () => {
    const wd = await app.mainPage();
    await waitForPixel(d, 160, 600, "white window seen through the overlay", isWhite);
    await focusMain(d, app, wd);

    await d.key("ctrl+t");
    await waitForPixel(d, 160, 600, "backdrop on", isDimmed);
    assert.equal(await wd.execute("return localStorage.getItem('transparentMode')"), "true");
    assert.equal(
      await wd.execute("return document.querySelector('[data-testid=transparent-mode-button]').title"),
      "Disable transparency (Ctrl+T)",
    );

    await d.key("ctrl+t");
    await waitForPixel(d, 160, 600, "backdrop off", isWhite);
    assert.equal(await wd.execute("return localStorage.getItem('transparentMode')"), "false");
    await waitFor("tint button offers the tint again", async () =>
      (await wd.execute("return document.querySelector('[data-testid=transparent-mode-button]').title")) ===
      "Enable transparency (Black 65%) (Ctrl+T)");
  });
});
