// Ending and starting again as a session does it: the end-of-session signals
// end the program as Quit does, a second start hands over to the running
// program instead of running beside it, and shortcuts another program holds
// are reported.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { Desktop, waitFor } from "./lib/desktop.mjs";
import { App, TEST_BIN } from "./lib/app.mjs";
import { Tray } from "./lib/tray.mjs";
import { countPixels, drag, storedChats, toolbarOnScreen, toScreen } from "./lib/workspace.mjs";

// Draws one freehand stroke with the pointer, `n` rows down, and waits until
// it is on the screen (the pen is red).
async function drawStroke(d, app, wd, n) {
  await toolbarOnScreen(d, app, wd);
  const from = await toScreen(d, app, 400, 200 + 60 * n);
  await drag(d, [from, { x: from.x + 120, y: from.y + 20 }, { x: from.x + 240, y: from.y - 10 }]);
  const area = { x: from.x - 10, y: from.y - 30, width: 260, height: 70 };
  await waitFor("red stroke on the screen", async () =>
    (await countPixels(d, area, (p) => p.r > 150 && p.g < 90 && p.b < 90)) > 150);
}

// Freehand strokes kept in storage, over all chats and pages.
async function storedStrokes(wd) {
  const chats = (await storedChats(wd)) ?? [];
  return chats.flatMap((c) => c.pages).flatMap((p) => p.elements).filter((e) => e.type === "freedraw" && !e.isDeleted).length;
}

async function startMain(d) {
  const app = await App.start(d, { automation: true });
  return { app, wd: await app.mainPage() };
}

async function leaveWebDriver(app) {
  await app.wd?.close();
  app.wd = null;
}

describe("end-of-session signals", () => {
  let d;
  before(async () => {
    d = await new Desktop().start({ tray: false });
  });
  after(() => d?.stop());

  test("SIGTERM, SIGHUP and SIGINT each end with code 0, the stroke drawn just before kept", async () => {
    let strokes = 0;
    for (const signal of ["SIGTERM", "SIGHUP", "SIGINT"]) {
      const { app, wd } = await startMain(d);
      assert.equal(await storedStrokes(wd), strokes, `before ${signal}`);
      await drawStroke(d, app, wd, strokes);
      strokes++;
      await leaveWebDriver(app);
      process.kill(app.proc.pid, signal);
      const ended = await app.exited();
      assert.deepEqual(ended, { code: 0, signal: null }, `${signal}: ${app.stderr}`);
    }
    const { app, wd } = await startMain(d);
    assert.equal(await storedStrokes(wd), 3);
    await app.kill();
  });
});

describe("one instance per session", () => {
  let d;
  before(async () => {
    d = await new Desktop().start();
  });
  after(() => d?.stop());

  async function mainMapped(app) {
    return (await d.geometry(app.mainId)).mapped;
  }

  test("a second start shows the hidden overlay, says so once and exits 0; both starts' strokes are kept", async () => {
    let { app, wd } = await startMain(d);
    const tray = new Tray(d);
    await tray.locate();
    await drawStroke(d, app, wd, 0);
    await tray.click("Show/Hide");
    await waitFor("main hidden", async () => !(await mainMapped(app)));

    const second = d.spawn(TEST_BIN, [], { name: "second start" });
    const ended = await Promise.race([second.exited, new Promise((r) => setTimeout(() => r("still running"), 15000))]);
    assert.deepEqual(ended, { code: 0, signal: null });
    assert.equal(second.err, "Inkveil is already running; its overlay is shown.\n");
    await waitFor("main shown again", () => mainMapped(app));
    const items = await d.text("gdbus", ["call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
      "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
      "RegisteredStatusNotifierItems"]);
    assert.equal((items.match(/'[^']+'/g) ?? []).length, 1, items);
    assert.equal(app.proc.exitCode, null);

    await drawStroke(d, app, wd, 1);
    await leaveWebDriver(app);
    await tray.click("Quit");
    assert.equal((await app.exited()).code, 0);
    ({ app, wd } = await startMain(d));
    assert.equal(await storedStrokes(wd), 2);
    await app.kill();
  });
});

describe("shortcuts another program holds", () => {
  let d;
  before(async () => {
    d = await new Desktop().start({ tray: false });
  });
  after(() => d?.stop());

  test("are each reported once, and the program still starts", async () => {
    const holder = await d.holdKeys();
    const app = await App.start(d, { automation: true });
    await waitFor("shortcut lines", () => (app.stderr.match(/Failed to register global shortcut/g) || []).length >= 4, { timeout: 20000 });
    const lines = app.stderr.split("\n").filter((l) => l.startsWith("Failed to register global shortcut"));
    assert.deepEqual(lines.map((l) => l.match(/shortcut (\S+): /)[1]), ["Ctrl+Shift+D", "Ctrl+Shift+C", "Ctrl+Shift+X", "Ctrl+Shift+?"]);
    for (const l of lines) assert.match(l, /: .+\. You can still use the tray icon\.$/);
    await app.mainPage();
    assert.equal(app.proc.exitCode, null);
    await app.kill();
    process.kill(-holder.pid, "SIGKILL");
  });
});
