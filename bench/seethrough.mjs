// Whether each of the program's windows lets the desktop show through, with
// the program's environment given as INKVEIL_BENCH_APP_ENV (K=V,...): a blue
// window lies beneath; main, both highlights and the countdown toast are
// shown and a pixel of each that the page leaves clear is read back, with a
// screenshot of the desktop at the end (INKVEIL_BENCH_SHOT, a PNG path).
// INKVEIL_BENCH_WM picks the window manager as in desktop.mjs.
import { Desktop, waitFor, sleep } from "../tests/app/lib/desktop.mjs";
import { App } from "../tests/app/lib/app.mjs";
import { appWindow, waitShown } from "../tests/app/lib/extrawindows.mjs";

const APP_ENV = Object.fromEntries((process.env.INKVEIL_BENCH_APP_ENV || "").split(",").filter(Boolean)
  .map((kv) => [kv.slice(0, kv.indexOf("=")), kv.slice(kv.indexOf("=") + 1)]));
const isBlue = (p) => p.b > 200 && p.r < 80 && p.g < 80;

const WM = process.env.INKVEIL_BENCH_WM || "openbox";
const d = await new Desktop().start({ wm: WM, compositor: !["mutter", "metacity"].includes(WM), tray: true });
let app;
try {
  await d.testWindow("#0000ff", 0, 0, 1280, 800, "beneath");
  app = await App.start(d, { automation: true, env: APP_ENV });
  const wd = await app.mainPage();
  await d.run("xdotool", ["mousemove", "500", "400"]);
  await wd.invoke("toggle_cursor_highlight");
  await wd.invoke("toggle_cursor_circle_highlight");
  await wd.invoke("start_timer", { seconds: 1 });
  const windows = {
    "cursor-highlight": await appWindow(d, app, 110, 110),
    "cursor-circle-highlight": await appWindow(d, app, 58, 58),
    "timer-toast": await appWindow(d, app, 320, 160),
  };
  for (const [label, id] of Object.entries(windows)) await waitShown(d, id, `${label} shown`);
  await sleep(3000);
  const at = async (label, x, y) => {
    const p = await d.pixel(x, y);
    console.log(`  ${label.padEnd(24)} (${x},${y}) ${JSON.stringify(p)} ${isBlue(p) ? "see-through" : "NOT see-through"}`);
  };
  // Main: a point of the empty canvas away from the toolbars and the highlights.
  await at("main", 900, 600);
  for (const [label, id] of Object.entries(windows)) {
    const g = await d.geometry(id);
    // Clear: inside the square's outline beside the disc, the corner of the
    // disc's window, the rounded corner of the toast's card.
    const [x, y] = label === "cursor-highlight" ? [g.x + 15, g.y + 15] : [g.x + 1, g.y + 1];
    await at(label, x, y);
  }
  if (process.env.INKVEIL_BENCH_SHOT) await d.screenshot(process.env.INKVEIL_BENCH_SHOT);
  const ended = app.stderr.split("\n").filter((l) => l.includes("page process"));
  if (ended.length) console.log(`  ${ended.join("; ")}`);
} catch (e) {
  console.log(`  failed: ${e.message.split("\n")[0]}\n  program said: ${app?.stderr}`);
  process.exitCode = 1;
} finally {
  await app?.kill();
  await d.stop();
}
