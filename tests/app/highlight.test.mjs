// The square cursor highlight on a real desktop: shown by its shortcut without
// taking the focus, centred on the pointer, letting clicks through, and its
// colour set by command and kept across a restart; also at GDK_SCALE=2.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { waitFor, sleep } from "./lib/desktop.mjs";
import { App, startOnDesktop, stopOnDesktop } from "./lib/app.mjs";
import { appWindow, activate, inputFocus, waitHidden, waitShown } from "./lib/extrawindows.mjs";

const isGreen = (p) => p.g > 200 && p.r < 80 && p.b < 80;
const isRed = (p) => p.r > 200 && p.g < 80 && p.b < 80;
const isBlue = (p) => p.b > 200 && p.r < 80 && p.g < 80;
const BENEATH = ["#0000ff", 300, 250, 400, 300, "beneath"];

async function pointerTo(d, x, y) {
  await d.run("xdotool", ["mousemove", String(x), String(y)]);
}

// Hides the overlay, gives the focus to the window beneath and switches the
// square on with its shortcut; answers the square's X id.
async function squareOnOverHiddenOverlay(d, app, { side }) {
  await d.key("ctrl+shift+d");
  await waitHidden(d, app.mainId, "main hidden");
  await activate(d, "beneath");
  const square = await appWindow(d, app, side, side);
  assert.equal((await d.geometry(square)).mapped, false);
  const active = await d.activeWindow();
  const focus = await inputFocus(d);
  await d.key("ctrl+shift+c");
  await waitShown(d, square, "square shown");
  await sleep(300); // a window manager hands the focus over a moment after the map
  assert.equal(await d.activeWindow(), active, "the square took the active window");
  assert.equal(await inputFocus(d), focus, "the square took the keyboard focus");
  return square;
}

async function waitAt(d, id, x, y) {
  return waitFor(`window at (${x},${y})`, async () => {
    const g = await d.geometry(id);
    return g.x === x && g.y === y ? g : null;
  }, { timeout: 5000, interval: 50 });
}

describe("the square cursor highlight", () => {
  let d, app, tray, beneath, square;
  before(async () => ({ d, app, tray, beneath } = await startOnDesktop({ beneath: BENEATH })));
  after(() => stopOnDesktop(app, d));

  test("Ctrl+Shift+C over the hidden overlay shows the square on the pointer without the focus; clicks reach the window beneath", async () => {
    await pointerTo(d, 200, 600);
    square = await squareOnOverHiddenOverlay(d, app, { side: 110 });
    await waitAt(d, square, 145, 545);
    await pointerTo(d, 500, 400);
    const g = await waitAt(d, square, 445, 345);
    assert.deepEqual([g.width, g.height], [110, 110]);
    assert.ok((await tray.find("Hide Cursor Highlight")).enabled);

    // Default green outline on its 2-px line 5 px inside the window; the inside lets the blue through.
    // The page may still be loading right after start-up.
    await waitFor("green outline", async () => isGreen(await d.pixel(451, 400)), { timeout: 15000 });
    assert.ok(isGreen(await d.pixel(500, 351)), JSON.stringify(await d.pixel(500, 351)));
    assert.ok(isBlue(await d.pixel(500, 400)), JSON.stringify(await d.pixel(500, 400)));

    await d.run("xdotool", ["click", "1"]);
    await waitFor("click beneath", () => beneath.out.includes("click 500 400"), { timeout: 5000 });
  });

  test("a toggle from the page leaves the tray item offering what a click will do", async () => {
    const wd = await app.webdriver();
    await wd.useWindow("main");
    assert.equal(await wd.invoke("toggle_cursor_highlight"), null);
    await waitHidden(d, square, "square hidden by the page");
    assert.ok((await tray.find("Show Cursor Highlight")).enabled);
    assert.equal(await wd.invoke("toggle_cursor_highlight"), null);
    await waitShown(d, square, "square shown by the page");
    assert.ok((await tray.find("Hide Cursor Highlight")).enabled);
  });

  test("set_cursor_highlight_color turns the outline red; a bad colour is refused; red is kept after a restart", async () => {
    const wd = await app.webdriver();
    await wd.useWindow("main");
    assert.equal(await wd.invoke("set_cursor_highlight_color", { color: "#ff0000" }), null);
    await waitFor("red outline", async () => isRed(await d.pixel(451, 400)), { timeout: 5000 });
    await assert.rejects(wd.invoke("set_cursor_highlight_color", { color: "red" }), { message: "Invalid hex color: red" });
    await sleep(300);
    assert.ok(isRed(await d.pixel(451, 400)));
    await d.screenshot("/tmp/inkveil-highlight-red.png").catch(() => {});

    await wd.close();
    app.wd = null;
    await tray.click("Quit");
    assert.equal((await app.exited()).code, 0);

    app = await App.start(d, { automation: true });
    await pointerTo(d, 500, 400);
    square = await squareOnOverHiddenOverlay(d, app, { side: 110 });
    await waitAt(d, square, 445, 345);
    await waitFor("red outline after the restart", async () => isRed(await d.pixel(451, 400)), { timeout: 10000 });
    const wd2 = await app.webdriver();
    await wd2.useWindow("cursor-highlight");
    assert.equal(await wd2.execute("return localStorage.getItem('cursor_highlight_color')"), "#ff0000");
  });
});

describe("the square cursor highlight at GDK_SCALE=2", () => {
  let d, app, beneath;
  before(async () => ({ d, app, beneath } = await startOnDesktop({ beneath: BENEATH, app: { env: { GDK_SCALE: "2" } }, tray: false })));
  after(() => stopOnDesktop(app, d));

  test("the square is centred on the pointer in physical pixels and clicks at its centre still reach the window beneath", async () => {
    await pointerTo(d, 200, 600);
    // 110 logical pixels are 220 physical ones; the pointer is divided by the scale once.
    const square = await squareOnOverHiddenOverlay(d, app, { side: 220 });
    await waitAt(d, square, 90, 490);
    await pointerTo(d, 500, 400);
    await waitAt(d, square, 390, 290);
    await waitFor("green outline", async () => isGreen(await d.pixel(401, 400)), { timeout: 15000 });
    assert.ok(isBlue(await d.pixel(500, 400)), JSON.stringify(await d.pixel(500, 400)));
    await d.run("xdotool", ["click", "1"]);
    await waitFor("click beneath", () => beneath.out.includes("click 500 400"), { timeout: 5000 });
  });
});
