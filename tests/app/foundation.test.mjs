// The program as a desktop program: the overlay window, its pages served from
// the embedded files under the policy, storage that survives, and start-up
// failures.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { connect } from "node:net";
import { Desktop, waitFor, sleep } from "./lib/desktop.mjs";
import { App, TEST_BIN, startOnDesktop, stopOnDesktop } from "./lib/app.mjs";
import { freePort } from "./lib/webdriver.mjs";
import { toolbarOnScreen } from "./lib/workspace.mjs";
import { workArea } from "./lib/extrawindows.mjs";

describe("the overlay window under a window manager with a compositor and a tray", () => {
  let d, app;
  before(async () => ({ d, app } = await startOnDesktop({ beneath: ["#ff0000", 540, 300, 200, 200, "red-beneath"], tray: false })));
  after(() => stopOnDesktop(app, d));

  test("main covers the work area, stays above, is on the taskbar, named and with an icon, without a frame", async () => {
    const g = await waitFor("main mapped", async () => {
      const g = await d.geometry(app.mainId);
      return g.mapped && g.width >= 1200 ? g : null;
    });
    const area = await workArea(d);
    assert.deepEqual([g.x, g.y, g.width, g.height], [area.x, area.y, area.width, area.height]);
    const state = await d.prop(app.mainId, "_NET_WM_STATE");
    assert.match(state, /_NET_WM_STATE_ABOVE/);
    assert.doesNotMatch(state, /_NET_WM_STATE_SKIP_TASKBAR/);
    assert.match(await d.prop(app.mainId, "_NET_WM_NAME"), /= "Inkveil"/);
    assert.match(await d.prop(app.mainId, "_NET_WM_ICON"), /Icon \(32 x 32\)/);
    assert.match(await d.prop(app.mainId, "_NET_FRAME_EXTENTS"), /= 0, 0, 0, 0/);
  });

  test("a window beneath shows through where the page draws nothing", async () => {
    const wd = await app.mainPage();
    await toolbarOnScreen(d, app, wd); // the page has really been painted
    const p = await d.pixel(640, 400);
    await d.screenshot("/tmp/inkveil-foundation.png").catch(() => {});
    assert.ok(p.r > 200 && p.g < 60 && p.b < 60, `expected red beneath, got ${JSON.stringify(p)}`);
  });

  test("the policy refuses inline scripts and other origins but lets code be built at run time", async () => {
    const other = createServer((req, res) => res.end("x"));
    await new Promise((r) => other.listen(0, "127.0.0.1", r));
    const port = other.address().port;
    const wd = await app.webdriver();
    await wd.useWindow("main");
    const r = await wd.executeAsync(`
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
      const s = document.createElement("script");
      s.textContent = "window.__inlineRan = true";
      document.body.appendChild(s);
      const built = new Function("return 6 * 7")();
      let fetched = "no";
      try { await fetch("http://127.0.0.1:${port}/"); fetched = "yes"; } catch (e) { fetched = "refused"; }
      await new Promise((r) => setTimeout(r, 300));
      return { inline: window.__inlineRan === true, built, fetched, violations, origin: location.origin };
    `);
    other.close();
    assert.equal(r.ok, true, r.e);
    assert.equal(r.v.inline, false);
    assert.equal(r.v.built, 42);
    assert.equal(r.v.fetched, "refused");
    assert.ok(r.v.violations.some((v) => v.startsWith("script-src")), JSON.stringify(r.v.violations));
    assert.ok(r.v.violations.some((v) => v.startsWith("connect-src")), JSON.stringify(r.v.violations));
    assert.equal(r.v.origin, "inkveil://localhost");
  });

  test("local storage written just before the process is killed is there after a restart", async () => {
    const wd = await app.webdriver();
    await wd.useWindow("main");
    await wd.execute("localStorage.setItem('app-test-key', 'kept-' + 7)");
    await sleep(500);
    await app.kill({ onlyMain: true });
    app = await App.start(d, { automation: true });
    const wd2 = await app.webdriver();
    await wd2.useWindow("main");
    assert.equal(await wd2.execute("return localStorage.getItem('app-test-key')"), "kept-7");
  });
});

describe("a desktop without a compositing manager", () => {
  let d, app;
  before(async () => {
    d = await new Desktop().start({ compositor: false, tray: false, notifications: true });
    await d.testWindow("#ff0000", 540, 300, 200, 200, "red-beneath");
    app = await App.start(d, { automation: true });
  });
  after(() => stopOnDesktop(app, d));

  test("a notification says what the black overlay needs and how to hide it; a compositor started later clears it", async () => {
    // Closed by hand or by its own timeout, it is in the server's history.
    const note = await waitFor("notification at the server", async () => {
      await d.run("dunstctl", ["close-all"]);
      return JSON.parse(await d.text("dunstctl", ["history"])).data[0][0];
    }, { timeout: 30000, interval: 250 });
    assert.equal(note.summary.data, "Inkveil");
    assert.match(note.body.data, /needs a compositing manager/);
    assert.match(note.body.data, /Ctrl\+Shift\+D/);
    assert.match(note.body.data, /tray/);

    const wd = await app.mainPage();
    await toolbarOnScreen(d, app, wd);
    const black = await d.pixel(640, 400);
    assert.ok(black.r < 30 && black.g < 30 && black.b < 30, `expected black without a compositor, got ${JSON.stringify(black)}`);

    d.spawn("xcompmgr", [], { name: "xcompmgr" });
    await waitFor("the red window beneath shows through", async () => {
      const p = await d.pixel(640, 400);
      return p.r > 200 && p.g < 60 && p.b < 60;
    }, { timeout: 10000, interval: 200 });
    await toolbarOnScreen(d, app, wd);
  });
});

describe("start-up without a desktop around it", () => {
  let d;
  before(async () => {
    d = await new Desktop().start({ wm: false, compositor: false, tray: false });
  });
  after(async () => d?.stop());

  test("the release build never opens the inspector port", async () => {
    const port = await freePort();
    const app = await App.start(d, { env: { WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${port}`, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` } });
    await sleep(1500);
    const open = await new Promise((resolve) => {
      const s = connect(port, "127.0.0.1");
      s.on("connect", () => { s.destroy(); resolve(true); });
      s.on("error", () => resolve(false));
    });
    await app.kill();
    assert.equal(open, false);
  });

  test("a failure while building the context exits with 101, one line on standard error and no window", async () => {
    const app = await App.start(d, { bin: TEST_BIN, env: { INKVEIL_TEST_FAIL_CONTEXT: "1" }, waitMain: false });
    const { code } = await app.exited();
    assert.equal(code, 101);
    assert.equal(app.stderr.trimEnd().split("\n").length, 1, app.stderr);
    assert.deepEqual(await d.windowsNamed("Inkveil"), []);
  });
});
