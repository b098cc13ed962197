// The native frame as a user meets it: the tray menu, the global shortcuts,
// starting hidden, the backdrop tint and quitting.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { Desktop, waitFor, sleep } from "./lib/desktop.mjs";
import { App, startOnDesktop, stopOnDesktop, writeSettings } from "./lib/app.mjs";
import { Tray } from "./lib/tray.mjs";

const TOP_MENU = [
  ["Start Timer", true],
  ["Pause Timer", false],
  ["Reset Timer", false],
  ["-", true],
  ["Show Cursor Highlight", true],
  ["-", true],
  ["Show Circle Highlight", true],
  ["-", true],
  ["Show/Hide", true],
  ["Show Shortcuts", true],
  ["Show Instruction", true],
  ["Settings", true],
  ["Quit", true],
];
const PRESETS = ["1 minute", "5 minutes", "10 minutes", "15 minutes", "25 minutes", "45 minutes", "60 minutes"];
// Shown by the panel beside the item, from the menu protocol's own property.
const SHORTCUTS = {
  "Show Cursor Highlight": ["Control", "Shift", "c"],
  "Show Circle Highlight": ["Control", "Shift", "x"],
  "Show/Hide": ["Control", "Shift", "d"],
  "Show Shortcuts": ["Control", "Shift", "slash"],
};

async function mainMapped(d, app) {
  return (await d.geometry(app.mainId)).mapped;
}

describe("tray and shortcuts", () => {
  let d, app, tray;
  before(async () => ({ d, app, tray } = await startOnDesktop()));
  after(() => stopOnDesktop(app, d));

  test("right after start the menu shows its entries in order, the timer entries idle", async () => {
    const menu = await tray.menu();
    const top = menu.filter((e) => e.depth === 0).map((e) => [e.separator ? "-" : e.label, e.enabled]);
    assert.deepEqual(top, TOP_MENU);
    assert.deepEqual(menu.filter((e) => e.depth === 1).map((e) => e.label), PRESETS);
    // The labels hold the text alone; the accelerators travel as shortcuts.
    const shortcuts = Object.fromEntries(menu.filter((e) => e.shortcut).map((e) => [e.label, e.shortcut]));
    assert.deepEqual(shortcuts, SHORTCUTS);
  });

  test("choosing 5 minutes starts the countdown shown beside the icon", async () => {
    await tray.click("5 minutes");
    await waitFor("pause enabled", async () => (await tray.find("Pause Timer")).enabled);
    assert.equal((await tray.find("Reset Timer")).enabled, true);
    assert.equal((await tray.find("Start Timer")).enabled, false);
    // A busy machine may take a few of the countdown's seconds to answer over D-Bus.
    const first = await tray.label();
    assert.match(first, /^(05:00|04:[45]\d)$/);
    await waitFor("a second counted down", async () => (await tray.label()) < first, { timeout: 5000 });
    await tray.click("Reset Timer");
    await waitFor("idle again", async () => !(await tray.find("Pause Timer")).enabled);
    assert.equal(await tray.label(), "");
  });

  test("Ctrl+Shift+D hides and shows the overlay", async () => {
    assert.equal(await mainMapped(d, app), true);
    await d.key("ctrl+shift+d");
    await waitFor("main hidden", async () => !(await mainMapped(d, app)));
    await sleep(400); // presses within 300 ms of the last one are ignored
    await d.key("ctrl+shift+d");
    await waitFor("main shown", () => mainMapped(d, app));
  });

  // On a busy machine the window manager may handle a hide only after the
  // show that follows it, and then drops the states that show asked for.
  test("a hide and show the window manager handles late leave the overlay above the window opened next", async () => {
    await sleep(400); // after the last test's press
    const resume = d.pauseWindowManager();
    try {
      await d.key("ctrl+shift+d");
      await waitFor("main hidden", async () => !(await mainMapped(d, app)));
      await sleep(400);
      await d.key("ctrl+shift+d");
      await sleep(500);
    } finally {
      resume();
    }
    await waitFor("main shown", () => mainMapped(d, app));
    const next = await d.testWindow("#ffffff", 400, 500, 150, 150, "opened-next");
    try {
      const [other] = await d.windowsNamed("opened-next");
      let stacking;
      const above = async () => {
        stacking = (await d.text("xprop", ["-root", "_NET_CLIENT_LIST_STACKING"])).match(/0x[0-9a-f]+/g).map((h) => parseInt(h, 16));
        return stacking.indexOf(Number(app.mainId)) > stacking.indexOf(Number(other));
      };
      const ok = await waitFor("the overlay above the window opened next", above, { timeout: 5000 }).catch(() => false);
      assert.ok(ok, `bottom to top ${JSON.stringify(stacking)}, overlay ${app.mainId}, ${(await d.prop(app.mainId, "_NET_WM_STATE")).trim()}`);
    } finally {
      next.kill();
    }
  });

  test("a black backdrop at 0.8 darkens a white window beneath to about a fifth", async () => {
    await d.testWindow("#ffffff", 100, 500, 150, 150, "white-beneath");
    const wd = await app.mainPage();
    const page = await wd.execute("return performance.timeOrigin");
    await sleep(500);
    const before = await d.pixel(175, 575);
    assert.ok(before.r > 240, JSON.stringify(before));
    const r = await wd.invoke("set_window_opacity", { opacity: 0.8, r: 0, g: 0, b: 0 });
    assert.deepEqual(r, null);
    let after;
    await waitFor("the tint on screen", async () => {
      after = await d.pixel(175, 575);
      return after.r < 100;
    }, { timeout: 8000, interval: 300 }).catch(() => {});
    // A miss says which side failed: the overlay not on top, its page gone
    // or hidden (a page process that ended says so on standard error), or a
    // page that holds the colour but did not paint it.
    const seen = after.r >= 35 && after.r <= 70 ? "" : JSON.stringify({
      mapped: await mainMapped(d, app),
      state: (await d.text("xprop", ["-id", app.mainId, "_NET_WM_STATE"])).trim(),
      stacking: (await d.text("xprop", ["-root", "_NET_CLIENT_LIST_STACKING"])).trim(),
      main: `0x${Number(app.mainId).toString(16)}`,
      samePage: (await wd.execute("return performance.timeOrigin")) === page,
      visibility: await wd.execute("return document.visibilityState"),
      said: app.stderr.trim().split("\n").slice(-5),
    });
    assert.ok(after.r >= 35 && after.r <= 70, `expected about 51, got ${JSON.stringify(after)} ${seen}`);
    await wd.invoke("set_window_opacity", { opacity: 0, r: 0, g: 0, b: 0 });
  });

  test("a preset clicked inside the disabled Start Timer submenu does nothing while a countdown runs", async () => {
    await tray.click("5 minutes");
    await waitFor("Start Timer disabled", async () => !(await tray.find("Start Timer")).enabled);
    await tray.click("60 minutes");
    await sleep(1500);
    assert.match(await tray.label(), /^04:5\d$/);
    await tray.click("Reset Timer");
    await waitFor("idle again", async () => (await tray.find("Start Timer")).enabled);
  });
});

describe("starting hidden and quitting", () => {
  let d;
  before(async () => {
    d = await new Desktop().start();
  });
  after(async () => d?.stop());

  test("with start_minimized the overlay starts hidden and Show/Hide brings it back", async () => {
    writeSettings(d, '{\n  "start_minimized": true\n}');
    const app = await App.start(d, { waitMain: false });
    const tray = new Tray(d);
    await tray.locate();
    await sleep(1000);
    const ids = await d.windowsNamed("Inkveil");
    for (const id of ids) assert.equal((await d.geometry(id)).mapped, false);
    await tray.click("Show/Hide");
    await app.mainWindow();
    await waitFor("main shown", () => mainMapped(d, app));
    await app.kill();
    writeSettings(d, '{\n  "start_minimized": false\n}');
  });

  // An unload that takes seconds, as a save does on a busy machine, is
  // waited for: the page's process still answers.
  test("Quit ends with code 0 after the page's unload ran, though it took 2.5 s", async () => {
    let app = await App.start(d, { automation: true });
    const tray = new Tray(d);
    await tray.locate();
    const wd = await app.webdriver();
    await wd.useWindow("main");
    await wd.execute(
      `window.addEventListener("pagehide", () => {
         for (const end = Date.now() + 2500; Date.now() < end;);
         localStorage.setItem("unload-ran", "yes");
       });
       localStorage.removeItem("unload-ran");`);
    await wd.close();
    app.wd = null;
    await tray.click("Quit");
    const { code } = await app.exited();
    assert.equal(code, 0);
    app = await App.start(d, { automation: true });
    const wd2 = await app.webdriver();
    await wd2.useWindow("main");
    assert.equal(await wd2.execute("return localStorage.getItem('unload-ran')"), "yes");
    await app.kill();
  });
});
