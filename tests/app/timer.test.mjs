// The end of a countdown as the user meets it: the desktop notification, the
// "Time's up" toast beside the tray without taking the focus, its dismissal,
// and the tray menu back to idle.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { Desktop, waitFor, sleep } from "./lib/desktop.mjs";
import { App, stopOnDesktop } from "./lib/app.mjs";
import { Tray } from "./lib/tray.mjs";
import { appWindow, inputFocus, workArea, inside, watchNotifications, waitHidden, waitShown } from "./lib/extrawindows.mjs";

const TOAST_W = 320;
const TOAST_H = 160;

describe("the end of a countdown on a desktop with a notification server", () => {
  let d, app, tray, wd, toast, notes;
  before(async () => {
    d = await new Desktop().start({ notifications: true });
    notes = watchNotifications(d);
    app = await App.start(d, { automation: true });
    tray = new Tray(d);
    await tray.locate();
    wd = await app.webdriver();
    await wd.useWindow("main");
    toast = await appWindow(d, app, TOAST_W, TOAST_H);
  });
  after(() => stopOnDesktop(app, d));

  test("a 2-second countdown ends with the notification, the toast in the work area without the focus, and an idle tray", async () => {
    assert.equal((await d.geometry(toast)).mapped, false);
    const active = await d.activeWindow();
    const focus = await inputFocus(d);
    const icon = await tray.iconName();

    assert.equal(await wd.invoke("start_timer", { seconds: 2 }), null);
    // The icon throbs for about two seconds from the end. It is watched for
    // from the start: on a busy machine the checks of the toast below can
    // outlast the throbbing.
    const pulsed = waitFor("a pulse frame on the tray", async () => (await tray.iconName()) !== icon, { timeout: 15000, interval: 50 })
      .then(() => null, (error) => error);
    const running = await wd.invoke("get_timer_status");
    assert.equal(running.running, true, JSON.stringify(running));

    const g = await waitShown(d, toast, "toast shown", 15000);
    const area = await workArea(d);
    assert.ok(inside(g, area), `toast ${JSON.stringify(g)} outside the work area ${JSON.stringify(area)}`);
    // The StatusNotifier tray gives no icon rectangle: top-right corner, 12 px in.
    assert.deepEqual([g.x, g.y], [area.x + area.width - TOAST_W - 12, area.y + 12]);
    assert.equal(await d.activeWindow(), active);
    assert.equal(await inputFocus(d), focus);

    const missed = await pulsed;
    if (missed) throw missed;
    await waitFor("the normal icon back", async () => (await tray.iconName()) === icon, { timeout: 10000 });

    const call = await waitFor("Notify call", () => notes.calls().find((c) => c.summary === "Inkveil Timer"));
    assert.equal(call.body, "Time's up!");
    assert.equal(call.hints["sound-name"], "alarm-clock-elapsed", call.text);
    assert.equal(notes.calls().length, 1);
    // The server has it: displayed now, in its history once closed.
    await waitFor("notification displayed", async () => Number(await d.text("dunstctl", ["count", "displayed"])) === 1);
    await d.run("dunstctl", ["close-all"]);
    const history = await waitFor("notification in history", async () => {
      const h = JSON.parse(await d.text("dunstctl", ["history"])).data[0];
      return h.length ? h : null;
    });
    assert.deepEqual(history.map((n) => [n.summary.data, n.body.data]), [["Inkveil Timer", "Time's up!"]]);

    assert.deepEqual(await wd.invoke("get_timer_status"), { running: false, paused: false, remaining_secs: 0 });
    const top = (await tray.menu()).filter((e) => e.depth === 0 && !e.separator).slice(0, 3);
    assert.deepEqual(top.map((e) => [e.label, e.enabled]), [["Start Timer", true], ["Pause Timer", false], ["Reset Timer", false]]);
    assert.equal(await tray.label(), "");
    assert.equal(await d.activeWindow(), active);
  });

  test("a click on Dismiss hides the toast", async () => {
    const g = await d.geometry(toast);
    assert.equal(g.mapped, true, "the toast of the previous test is still shown");
    await wd.useWindow("timer-toast");
    const b = await wd.execute(`
      const r = document.querySelector('[data-testid="timer-finished-toast-dismiss"]').getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2, dpr: window.devicePixelRatio, text: document.body.innerText };`);
    assert.match(b.text, /Time's up[\s\S]*Your countdown finished\.[\s\S]*Dismiss/);
    // Clicked where a user would: the toast takes clicks.
    const x = Math.round(g.x + b.x * b.dpr);
    const y = Math.round(g.y + b.y * b.dpr);
    await d.run("xdotool", ["mousemove", String(x), String(y), "click", "1"]);
    await waitHidden(d, toast, "toast hidden after Dismiss", 5000);
  });

  test("left alone, the toast hides itself ten seconds after its chime started", async () => {
    // On a machine without a sound device the audio clock still runs, so the
    // chime is scheduled and the auto-dismiss armed as anywhere else.
    await wd.useWindow("timer-toast");
    const audio = await wd.executeAsync(`
      const c = new AudioContext();
      await Promise.race([c.resume(), new Promise((r) => setTimeout(r, 3000))]);
      const t0 = c.currentTime;
      await new Promise((r) => setTimeout(r, 300));
      const out = { state: c.state, advanced: c.currentTime > t0 };
      await c.close();
      return out;`);
    assert.deepEqual(audio, { ok: true, v: { state: "running", advanced: true } });
    await wd.useWindow("main");

    await wd.invoke("start_timer", { seconds: 1 });
    await waitShown(d, toast, "toast shown again", 15000);
    const shownAt = Date.now();
    await sleep(4000);
    assert.equal((await d.geometry(toast)).mapped, true, "hidden before its ten seconds");
    await waitHidden(d, toast, "toast hidden by itself", 20000);
    assert.ok(Date.now() - shownAt >= 9000, `hidden after ${Date.now() - shownAt} ms`);
  });
});
