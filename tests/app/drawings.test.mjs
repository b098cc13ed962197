// Drawings are kept without waiting for Quit: a stroke reaches storage soon
// after it is drawn, a page switch saves the page left, and a save that does
// not fit is shown on the page while what was stored before survives.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { sleep, waitFor } from "./lib/desktop.mjs";
import { App, startOnDesktop, stopOnDesktop } from "./lib/app.mjs";
import { countPixels, freedrawPages, rectOf, storedChats, strokeAt, toScreen, toolbarOnScreen } from "./lib/workspace.mjs";

const isRed = (p) => p.r > 150 && p.g < 90 && p.b < 90;

// The screen point in the middle of an element, once it has stopped moving
// (the sidebar slides in).
async function screenPointOf(d, app, wd, selector, index = 0) {
  let last = null;
  const r = await waitFor(`${selector} #${index} in place`, async () => {
    const now = await wd.execute(
      `const e = document.querySelectorAll(arguments[0])[arguments[1]];
       if (!e) return null;
       const r = e.getBoundingClientRect();
       return r.width > 0 && r.x >= 0 ? { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) } : null;`,
      [selector, index],
    );
    const settled = now && last && now.x === last.x && now.y === last.y;
    last = now;
    return settled ? now : null;
  });
  return toScreen(d, app, r.x, r.y);
}

async function click(d, point) {
  await d.run("xdotool", ["mousemove", "--sync", String(point.x), String(point.y), "click", "1"]);
}

describe("drawings kept while the program runs", () => {
  let d, app;
  before(async () => ({ d, app } = await startOnDesktop({ tray: false })));
  after(() => stopOnDesktop(app, d));

  test("a stroke is in storage after a SIGKILL 2 s after drawing", async () => {
    const wd = await app.mainPage();
    await toolbarOnScreen(d, app, wd);
    const area = await strokeAt(d, app, 500, 420);
    // Two seconds from when the page has the stroke (on screen), not from when
    // the pointer events were sent: on a loaded machine the page lags behind.
    await waitFor("the stroke on the screen", async () => (await countPixels(d, area, isRed)) > 100);
    await sleep(2000);
    await app.kill();

    app = await App.start(d, { automation: true });
    const chats = await storedChats(await app.mainPage());
    assert.equal(freedrawPages(chats).length, 1, JSON.stringify(chats));
  });

  test("a stroke drawn on page A just before opening page B is on A when it is opened again", async (t) => {
    const wd = await app.mainPage();
    await toolbarOnScreen(d, app, wd);
    await click(d, await screenPointOf(d, app, wd, "[title='Open sidebar']"));
    await click(d, await screenPointOf(d, app, wd, "[class*=chatContent]"));
    await click(d, await screenPointOf(d, app, wd, "[title='New page']"));
    await waitFor("two pages listed", async () => (await wd.execute("return document.querySelectorAll('[class*=pageContent]').length")) === 2);
    const pageA = await screenPointOf(d, app, wd, "[class*=pageContent]", 0);
    const pageB = await screenPointOf(d, app, wd, "[class*=pageContent]", 1);
    await click(d, pageA);
    await waitFor("page A open", () => wd.execute("return document.querySelector('[class*=pageItem][class*=active]') === document.querySelectorAll('[class*=pageItem]')[0]"));
    const aId = (await storedChats(wd))[0].pages[0].id;

    const area = await strokeAt(d, app, 600, 420);
    const drawnAt = Date.now();
    await click(d, pageB);
    // Within the delay of the save while drawing (a second) only the switch can
    // have saved it. A machine too loaded to switch that fast cannot tell the two
    // saves apart here; the browser test pins the switch's own save either way.
    const late = Date.now() - drawnAt;
    if (late >= 1000) t.diagnostic(`switched ${late} ms after the stroke: the save while drawing may have kept it`);
    await waitFor("stroke gone from the screen with page B", async () => (await countPixels(d, area, isRed)) === 0);
    await click(d, pageA);
    await waitFor("stroke back on the screen with page A", async () => (await countPixels(d, area, isRed)) > 100);
    const a = (await storedChats(wd)).flatMap((c) => c.pages).find((p) => p.id === aId);
    assert.deepEqual(a.elements.map((e) => e.type), ["freedraw"]);
  });
});

describe("drawings after the page process ended", () => {
  let d, app;
  before(async () => ({ d, app } = await startOnDesktop({ tray: false })));
  after(() => stopOnDesktop(app, d));

  const chatsShown = (wd) => wd.execute(
    `return [...document.querySelectorAll("[class*=chatItem]")].map((e) => ({
       title: e.querySelector("[class*=chatTitle]").textContent, active: /active/.test(e.className) }));`);

  // Waits for a new document in the main page, once its canvas is up.
  async function mainLoadedAgain(wd, before) {
    await waitFor("the main page loaded again", async () => {
      await wd.handles().catch(async (e) => {
        if (/invalid session id/.test(e.message)) await wd.openSession();
      });
      await wd.useWindow("main");
      const t = await wd.execute("return document.querySelector('.excalidraw canvas') ? performance.timeOrigin : null");
      return t !== null && t !== before;
    }, { timeout: 30000, interval: 200 });
  }

  test("the pages come back in one process on the page drawn on, with no chat added; a later load is a start", async () => {
    const wd = await app.mainPage();
    await toolbarOnScreen(d, app, wd);
    const [pageProcess, ...more] = app.webProcesses();
    assert.equal(more.length, 0, "the four pages share one page process");

    const area = await strokeAt(d, app, 500, 420);
    await waitFor("the stroke on the screen", async () => (await countPixels(d, area, isRed)) > 100);
    await sleep(2000);
    const chats = await chatsShown(wd);
    const stored = await storedChats(wd);
    const drawnIn = stored.find((c) => freedrawPages([c]).length === 1);
    assert.ok(drawnIn, JSON.stringify(stored));
    assert.equal(chats.length, stored.length);
    assert.equal(chats.findIndex((c) => c.active), stored.indexOf(drawnIn));

    const before = await wd.execute("return performance.timeOrigin");
    process.kill(pageProcess, "SIGKILL");
    await mainLoadedAgain(wd, before);
    assert.match(app.stderr, /the page process of window 'main' ended/);
    await waitFor("the stroke on the screen again", async () => (await countPixels(d, area, isRed)) > 100, { timeout: 30000 });
    assert.deepEqual(await chatsShown(wd), chats);
    const now = app.webProcesses();
    assert.equal(now.length, 1, `page processes after the reload: ${now.join(", ")}`);
    assert.notEqual(now[0], pageProcess);
    for (const label of ["cursor-highlight", "cursor-circle-highlight", "timer-toast", "main"]) await wd.useWindow(label);

    // The next load of the page is a start again: it opens a new chat.
    const reloaded = await wd.execute("return performance.timeOrigin");
    await wd.execute("setTimeout(() => location.reload(), 0)");
    await mainLoadedAgain(wd, reloaded);
    const started = await waitFor("a new chat", async () => {
      const shown = await chatsShown(wd);
      return shown.length === chats.length + 1 ? shown : null;
    });
    assert.equal(started.findIndex((c) => c.active), 0);
  });

  test("a page process that keeps ending is not started again after three loads within a minute", async (t) => {
    await app.kill();
    app = await App.start(d, { automation: true });
    const wd = await app.mainPage();
    const gaveUp = () => /window 'main' stays blank/.test(app.stderr);
    const ends = () => app.stderr.split("the page process of window 'main' ended").length - 1;
    const firstKill = Date.now();
    // Each end comes once the page is up: a process killed while it starts
    // takes WebKit's launcher, and the whole program, down with it.
    for (let kills = 1; kills <= 4; kills++) {
      const [pageProcess] = app.webProcesses();
      const [before, origin] = [ends(), await wd.execute("return performance.timeOrigin")];
      process.kill(pageProcess, "SIGKILL");
      await waitFor("the end noticed", () => ends() > before);
      if (kills < 4) {
        assert.ok(!gaveUp(), `given up after ${kills} ends`);
        await mainLoadedAgain(wd, origin);
      }
    }
    // The program counts the ends of the last minute; a machine too slow to
    // end the process four times within one cannot tell.
    if (!gaveUp() && Date.now() - firstKill > 60000) return t.skip("four ends took more than a minute");
    assert.ok(gaveUp(), app.stderr);
    assert.deepEqual(app.webProcesses(), []);
  });
});

describe("storage that is full", () => {
  let d, app;
  before(async () => ({ d, app } = await startOnDesktop({ tray: false })));
  after(() => stopOnDesktop(app, d));

  test("a save that does not fit shows a notice, and what was stored before survives a restart", async () => {
    const wd = await app.mainPage();
    await toolbarOnScreen(d, app, wd);
    await strokeAt(d, app, 500, 300);
    await waitFor("first stroke stored", async () => freedrawPages(await storedChats(wd)).length === 1);

    // Whatever room is left goes to another key, as other pages' data would take it.
    await wd.execute(`
      const fits = (n) => { try { localStorage.setItem("filler", "x".repeat(n)); return true; } catch { return false; } };
      let lo = 0, hi = 6 << 20;
      while (lo < hi) { const mid = Math.ceil((lo + hi) / 2); if (fits(mid)) lo = mid; else hi = mid - 1; }
      localStorage.setItem("filler", "x".repeat(lo));`);
    assert.equal(await wd.execute("return document.querySelector('[data-testid=save-failure-notice]')"), null);

    await strokeAt(d, app, 500, 500);
    const text = await waitFor("the notice", () =>
      wd.execute("const n = document.querySelector('[data-testid=save-failure-notice]'); return n && n.innerText"));
    assert.match(text, /Drawings are not being saved/);
    assert.match(text, /storage for drawings is full/);
    assert.match(text, /What you draw from now on is not kept/);
    assert.match(text, /Deleting pages you no longer need/);
    const r = await rectOf(wd, "[data-testid=save-failure-notice]");
    const onScreen = await toScreen(d, app, r.x, r.y);
    const box = { x: onScreen.x + 10, y: onScreen.y + 10, width: 100, height: 20 };
    await waitFor("the notice on the screen", async () => (await countPixels(d, box, (p) => p.r > 240 && p.g > 240 && p.b > 240)) > 500);
    if (process.env.INKVEIL_TEST_SCREENSHOTS) await d.screenshot(join(process.env.INKVEIL_TEST_SCREENSHOTS, "storage-full-notice.png"));

    await app.kill();
    app = await App.start(d, { automation: true });
    const chats = await storedChats(await app.mainPage());
    const kept = freedrawPages(chats);
    assert.equal(kept.length, 1);
    assert.equal(kept[0].elements.filter((e) => e.type === "freedraw").length, 1);
  });
});
