// Measures the real program on a throw-away headless desktop (Xvfb, openbox,
// xcompmgr, xfce4-panel): start-up, memory, idle CPU, serving as the page sees
// it, and drawing on pages of many strokes. Run through bench/run.sh, which
// sets INKVEIL_BIN / INKVEIL_TEST_BIN. Every figure is printed with its method.
import { mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants as zlibConstants } from "node:zlib";
import { availableParallelism } from "node:os";
import { Desktop, waitFor, sleep } from "../tests/app/lib/desktop.mjs";
import { App, IDENTIFIER, RELEASE_BIN, TEST_BIN } from "../tests/app/lib/app.mjs";
import { appWindow, waitShown } from "../tests/app/lib/extrawindows.mjs";
import { rectOf, strokeAt, toScreen } from "../tests/app/lib/workspace.mjs";
import {
  clickRows, drawAfterSwitches, drawWhileSwitching, makeTwoPages, openTwoPages, pageRows, readRows, strokeSpot, switchPages,
} from "../tests/app/lib/pageswitch.mjs";
import { dirtyKbOf, processPrivateKb, processTree as tree, readStat } from "../tests/app/lib/procs.mjs";

const RUNS = Number(process.env.INKVEIL_BENCH_RUNS || 5);
const STROKES = (process.env.INKVEIL_BENCH_STROKES || "100,1000,5000").split(",").map(Number);
// Extra environment for the program, e.g. WEBKIT_DISABLE_COMPOSITING_MODE=1 to compare rendering paths.
const APP_ENV = Object.fromEntries((process.env.INKVEIL_BENCH_APP_ENV || "").split(",").filter(Boolean)
  .map((kv) => [kv.slice(0, kv.indexOf("=")), kv.slice(kv.indexOf("=") + 1)]));
const TICK = 100; // clock ticks per second of /proc/<pid>/stat on Linux

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const ms = (x) => `${x.toFixed(0)} ms`;
const mb = (kb) => `${(kb / 1024).toFixed(1)} MB`;

// Inkveil's figures kept for the comparison with the peer, by key.
const ours = {};

function section(title, method) {
  console.log(`\n## ${title}`);
  console.log(`method: ${method}`);
}
function figure(name, value) {
  console.log(`  ${name.padEnd(44)} ${value}`);
}

// ---------------------------------------------------------------- /proc

function pssKb(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, "latin1").match(/^Pss:\s+(\d+) kB/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

// CPU ticks of each thread of `pid`, keyed "process/thread" (names from /proc).
function threadTicks(p) {
  const out = new Map();
  let tids = [];
  try {
    tids = readdirSync(`/proc/${p.pid}/task`);
  } catch {
    return out;
  }
  for (const tid of tids) {
    const t = readStat(`${p.pid}/task/${tid}`);
    if (t) out.set(`${p.pid}:${tid}`, { name: `${p.name}/${Number(tid) === p.pid ? "main" : t.name}`, cpu: t.cpu });
  }
  return out;
}

// CPU seconds used by the processes of `pids` over `seconds`, as % of one core,
// with the busiest threads.
async function cpuOver(pidsFn, seconds, during) {
  const procs = pidsFn();
  const before = new Map(procs.map((p) => [p.pid, p.cpu]));
  const threadsBefore = new Map(procs.flatMap((p) => [...threadTicks(p)]));
  const t0 = performance.now();
  const work = during ? during() : null;
  await sleep(seconds * 1000);
  if (work) await work;
  const wall = (performance.now() - t0) / 1000;
  let ticks = 0;
  const byName = new Map();
  const byThread = new Map();
  for (const p of pidsFn()) {
    const t = p.cpu - (before.get(p.pid) ?? 0);
    ticks += t;
    byName.set(p.name, (byName.get(p.name) ?? 0) + t);
    for (const [key, th] of threadTicks(p)) {
      const dt = th.cpu - (threadsBefore.get(key)?.cpu ?? 0);
      byThread.set(th.name, (byThread.get(th.name) ?? 0) + dt);
    }
  }
  const share = (t) => (100 * t) / TICK / wall;
  const list = (m, n) => [...m].filter(([, t]) => t > 0).sort((a, b) => b[1] - a[1]).slice(0, n)
    .map(([name, t]) => `${name} ${share(t).toFixed(1)}`).join(", ");
  return { percent: share(ticks), wall, parts: list(byName), threads: list(byThread, 6) };
}

// ---------------------------------------------------------------- desktop helpers

async function visibleMain(d) {
  try {
    const out = await d.text("xdotool", ["search", "--onlyvisible", "--name", "^Inkveil$"]);
    for (const id of out.split("\n").filter(Boolean)) {
      const g = await d.geometry(id);
      if (g.width > 200 && g.mapped) return id;
    }
  } catch {}
  return null;
}

// Polls as fast as xdotool answers (a few ms a round).
async function untilMainMapped(d, app, timeout = 30000) {
  const end = performance.now() + timeout;
  for (;;) {
    if (app.proc.exitCode !== null) throw new Error(`inkveil exited: ${app.proc.err}`);
    const id = await visibleMain(d);
    if (id) return id;
    if (performance.now() > end) throw new Error("main window never mapped");
  }
}

// Waits (inside the page) for the editor's canvas and reports when it was first seen.
const EDITOR_READY = `
  // The canvas wrapper stays hidden until the editor has read its page: shown means the toolbar is on screen.
  const seen = () => {
    const wrapper = document.querySelector('[data-testid="tutorial-canvas"]');
    return wrapper && wrapper.querySelector('.excalidraw canvas') && getComputedStyle(wrapper).visibility === 'visible';
  };
  const already = !!seen();
  while (!seen()) await new Promise((r) => requestAnimationFrame(r));
  return { at: performance.timeOrigin + performance.now(), already };`;

async function mainPageDriver(app) {
  const wd = await app.webdriver();
  await wd.useWindow("main");
  return wd;
}

// ---------------------------------------------------------------- start-up

async function startup(d) {
  section("Start-up (warm)",
    `exec of the release build to its main window mapped (polling xdotool --onlyvisible + xwininfo, ~5 ms a round), ` +
    `and exec of the test build to the main page's editor shown with its page (the canvas wrapper visible, which it becomes once the editor has read the page; seen by a ` +
    `requestAnimationFrame poll inside the page through WebDriver, timed on the page's clock against the exec time); ` +
    `one unmeasured run first, then the median of ${RUNS} runs, same profile each time`);
  const mapped = [];
  for (let i = 0; i <= RUNS; i++) {
    const t0 = performance.now();
    const app = await App.start(d, { waitMain: false, env: APP_ENV });
    await untilMainMapped(d, app);
    const t = performance.now() - t0;
    if (i > 0) mapped.push(t);
    await app.kill();
    await sleep(500);
  }
  figure("exec -> main mapped (release build)", `${ms(median(mapped))} (min ${ms(Math.min(...mapped))}, max ${ms(Math.max(...mapped))})`);
  ours.mapped = median(mapped);

  const ready = [];
  const mappedTest = [];
  const timelines = [];
  let bounded = 0;
  let last = null;
  for (let i = 0; i <= RUNS; i++) {
    const t0 = Date.now();
    const p0 = performance.now();
    const app = await App.start(d, { automation: true, waitMain: false, env: APP_ENV });
    await untilMainMapped(d, app);
    const tMapped = performance.now() - p0;
    const wd = await mainPageDriver(app);
    const r = await wd.executeAsync(EDITOR_READY);
    if (!r.ok) throw new Error(r.e);
    if (i > 0) {
      ready.push(r.v.at - t0);
      mappedTest.push(tMapped);
      if (r.v.already) bounded++;
      timelines.push(await pageTimeline(wd, t0, r.v.at));
    }
    if (i < RUNS) {
      await app.kill();
      await sleep(500);
    } else {
      last = app;
    }
  }
  figure("exec -> main mapped (test build)", ms(median(mappedTest)));
  figure("exec -> editor shown (toolbar on screen)",
    `${ms(median(ready))} (min ${ms(Math.min(...ready))}, max ${ms(Math.max(...ready))})` +
    (bounded ? ` [${bounded} run(s) found it already shown: upper bound]` : ""));
  printTimeline(timelines);
  ours.ready = median(ready);
  return last;
}

// Where the main page's start-up goes, from its navigation timing, in ms since
// the exec (t0, wall clock). The webview's resource timing lists no file of
// the app's own scheme, so the files themselves are measured apart.
const TIMELINE = `
  const nav = performance.getEntriesByType('navigation')[0];
  const at = (t) => performance.timeOrigin + t;
  const mark = (name) => { const m = performance.getEntriesByName(name)[0]; return m ? at(m.startTime) : NaN; };
  return { navigation: performance.timeOrigin, startPage: at(nav.responseEnd), entryRun: at(nav.domContentLoadedEventStart),
    pageLoaded: mark('inkveil:page-loaded'), editorCreated: mark('inkveil:editor-created') };`;

async function pageTimeline(wd, t0, mountedAt) {
  const r = await wd.execute(TIMELINE);
  return {
    "page navigation starts (web process up)": r.navigation - t0,
    "start page received": r.startPage - t0,
    "entry script fetched and run (DOMContentLoaded)": r.entryRun - t0,
    "overlay page's chunks fetched and run": r.pageLoaded - t0,
    "editor created (its first render starts)": r.editorCreated - t0,
    "editor shown with its page (toolbar on screen)": mountedAt - t0,
  };
}

function printTimeline(timelines) {
  if (!timelines.length) return;
  console.log("  where the time to the editor goes (main page, test build, medians of the runs, ms since exec):");
  for (const key of Object.keys(timelines[0])) {
    const xs = timelines.map((t) => t[key]).filter((x) => Number.isFinite(x));
    figure(`  ${key}`, xs.length ? ms(median(xs)) : "none");
  }
}

// What the overlay's chunk costs the web process: fetched alone, and fetched,
// compiled and run as a module under a fresh address (its imports are
// already loaded, so this is the chunk itself).
async function overlayChunkCost(app) {
  section("The overlay page's chunk in the main page",
    "in the test build's main page: fetch() of the chunk with cache: 'no-store' until its body is read, and " +
    "import() of the same chunk under a fresh query string (fetch, compile, run its module body); median of 5");
  const wd = await app.mainPage();
  const r = await wd.executeAsync(`
    const entry = document.querySelector('script[type=module][src]').getAttribute('src');
    const name = /overlay-[\\w-]+\\.js/.exec(await (await fetch(entry)).text());
    if (!name) return null;
    const chunk = '/assets/' + name[0];
    const fetches = [], imports = [];
    for (let i = 0; i < 5; i++) {
      let t0 = performance.now();
      await (await fetch(chunk, { cache: 'no-store' })).arrayBuffer();
      fetches.push(performance.now() - t0);
      t0 = performance.now();
      await import(chunk + '?fresh=' + i + Date.now());
      imports.push(performance.now() - t0);
    }
    const mid = (xs) => xs.sort((a, b) => a - b)[2];
    return { chunk, fetch: mid(fetches), load: mid(imports) };`);
  if (!r.ok) throw new Error(r.e);
  if (!r.v) {
    figure("overlay chunk", "none in this build (one page script for every window)");
    return;
  }
  figure(`fetch ${r.v.chunk.replace(/^.*\//, "")}`, ms(r.v.fetch));
  figure("fetch + compile + run as a module", ms(r.v.load));
}

// ---------------------------------------------------------------- memory

// Pss of the process tree of `pid`, with the share of each process name.
function treePss(pid) {
  const procs = tree(pid);
  let total = 0;
  const byName = new Map();
  for (const p of procs) {
    const kb = pssKb(p.pid);
    total += kb;
    byName.set(p.name, (byName.get(p.name) ?? 0) + kb);
  }
  return { total, byName, count: procs.length };
}

function printPss(label, r) {
  figure(label, `${mb(r.total)} in ${r.count} processes`);
  for (const [name, kb] of [...r.byName].sort((a, b) => b[1] - a[1])) figure(`  ${name}`, mb(kb));
}

async function memory(d, app) {
  section("Memory",
    "proportional set size (Pss in /proc/<pid>/smaps_rollup) summed over the program and every descendant " +
    "(web, network processes), test build: first with only the main page showing (ready, 5 s of rest), then with " +
    "all four windows showing: both highlights on (toggle commands), the countdown toast shown by a 1 s countdown; " +
    "read 5 s after the toast appeared");
  const wd = await mainPageDriver(app);
  await sleep(5000);
  const mainOnly = treePss(app.proc.pid);
  printPss("Pss, main shown, others hidden", mainOnly);
  ours.pssMain = mainOnly.total;
  await wd.invoke("toggle_cursor_highlight");
  await wd.invoke("toggle_cursor_circle_highlight");
  await wd.invoke("start_timer", { seconds: 1 });
  await waitShown(d, await appWindow(d, app, 320, 160), "toast shown");
  await sleep(5000);
  const all = treePss(app.proc.pid);
  printPss("Pss, all four windows showing", all);
  ours.pssAll = all.total;
  // Leave the page as it was found.
  await wd.invoke("hide_timer_toast");
  await wd.invoke("toggle_cursor_highlight");
  await wd.invoke("toggle_cursor_circle_highlight");
}

// ---------------------------------------------------------------- page switches

const SWITCHES = Number(process.env.INKVEIL_BENCH_SWITCHES || 600);
const POINTER_RUNS = Number(process.env.INKVEIL_BENCH_POINTER_RUNS || 1);
const POINTER_SWITCHES = Number(process.env.INKVEIL_BENCH_POINTER_SWITCHES || 600);
const POINTER_AT_ONCE = Number(process.env.INKVEIL_BENCH_POINTER_AT_ONCE || 1);
const POINTER_START = process.env.INKVEIL_BENCH_POINTER_START || "made";
const POINTER_FORM = process.env.INKVEIL_BENCH_POINTER_FORM || "clicks";
const POINTER_BUILD = process.env.INKVEIL_BENCH_POINTER_BUILD || "test";
const POINTER_STROKES = 20;
// Memory is sampled every sixth of a run's switches.
const sixth = (times) => Math.max(1, Math.round(times / 6));
const POINTER_GAP = 300;
// A folder to keep each pointer run's standard error and its page process's smaps in.
const KEEP = process.env.INKVEIL_BENCH_KEEP;

const totalKb = (byName) => [...byName.values()].reduce((a, b) => a + b, 0);

// Private memory of each of `procs` (a process tree as processTree gives
// it), in kB by process name.
function privateByName(procs) {
  const out = new Map();
  for (const { pid, name } of procs) out.set(name, (out.get(name) ?? 0) + processPrivateKb(pid));
  return out;
}

async function pageSwitching(d) {
  section("Memory over page switches",
    `a fresh start of the test build; two stored pages of 10 freehand strokes (24 points each) opened in the ` +
    `sidebar; after 10 unmeasured switches and 5 s of rest, ${SWITCHES} switches, each a click on the other page's ` +
    `row (through WebDriver) until that page is active and the canvas painted twice since; private memory (Private_Clean + ` +
    `Private_Dirty in /proc/<pid>/smaps_rollup) of the program and every descendant, before, right after and ` +
    `after 20 s at rest`);
  const app = await App.start(d, { automation: true, env: APP_ENV });
  try {
    const wd = await app.mainPage();
    await openTwoPages(app, wd, 10);
    await switchPages(wd, 10);
    await sleep(5000);
    const before = privateByName(tree(app.proc.pid));
    const t0 = performance.now();
    await switchPages(wd, SWITCHES);
    const took = performance.now() - t0;
    const right = privateByName(tree(app.proc.pid));
    await sleep(20000);
    const rest = privateByName(tree(app.proc.pid));
    const grown = totalKb(rest) - totalKb(before);
    figure("private memory before", mb(totalKb(before)));
    figure(`${SWITCHES} switches`, `${(took / 1000).toFixed(1)} s (${ms(took / SWITCHES)} a switch)`);
    figure("  growth right after", mb(totalKb(right) - totalKb(before)));
    figure("  growth after 20 s at rest", `${mb(grown)} (${(grown / SWITCHES).toFixed(0)} kB a switch)`);
    for (const [name, kb] of rest) figure(`    ${name}`, mb(kb - (before.get(name) ?? 0)));
  } finally {
    await app.kill();
  }
}

// Runs the pointer runs, POINTER_AT_ONCE at a time, each on a desktop of its
// own (the first on `d`), and prints every run's figure and their range.
async function pointerSwitchingRuns(d) {
  const results = [];
  let next = 1;
  const worker = async (desktop) => {
    while (next <= POINTER_RUNS) {
      const run = next++;
      // A run that fails is told with its run number; the others go on.
      results.push(await pointerSwitching(desktop, run).catch((e) => ({ run, error: e.message })));
    }
  };
  const extra = await Promise.all(Array.from({ length: Math.min(POINTER_AT_ONCE, POINTER_RUNS) - 1 },
    () => new Desktop().start({ wm: WM, compositor: !["mutter", "metacity"].includes(WM), tray: true, notifications: true })));
  try {
    await Promise.all([d, ...extra].map(worker));
  } finally {
    await Promise.all(extra.map((x) => x.stop()));
  }
  results.sort((a, b) => a.run - b.run);
  console.log(`\n## Memory over page switches by pointer, all runs (${POINTER_BUILD} build, ` +
    `${POINTER_BUILD === "release" ? "" : `${POINTER_START} start, `}${POINTER_FORM})`);
  for (const r of results) {
    figure(`run ${r.run}: growth after the rest, dirty (sum)`,
      r.error ? `failed: ${r.error}` : `${mb(r.dirty)} (${mb(r.sum)})${r.check ? `; check failed: ${r.check}` : ""}`);
  }
  const dirty = results.filter((r) => !r.error).map((r) => r.dirty);
  figure("  range, dirty", `${mb(Math.min(...dirty))} to ${mb(Math.max(...dirty))} over ${dirty.length} runs`);
}

// How a pointer run begins: "made", a first start with no stored pages, the
// second page made with "New page" and a short stroke drawn after each of
// the first switches (through WebDriver), as a presenter's first minutes go;
// "stored", two empty stored pages after a reload, a longer stroke drawn
// after each real click on the other page's row.
async function pointerStart(d, app, wd) {
  if (POINTER_START === "stored") {
    await openTwoPages(app, wd, 0);
    await drawWhileSwitching(d, app, wd, POINTER_STROKES);
  } else {
    await makeTwoPages(wd);
    await drawAfterSwitches(d, app, wd, POINTER_STROKES);
  }
}

// The places a release-build run clicks, read once from the test build on
// a desktop like it, each with a point of its own background (above its
// text) and the colour seen there with the pointer parked on the canvas:
// the sidebar's toggle, the chat, "New page" and the two page rows once made.
const PARKED = { x: 1100, y: 700 };
// Not with --sync, which waits for a move that never comes when the pointer is there already.
const park = (d) => d.run("xdotool", ["mousemove", String(PARKED.x), String(PARKED.y), "sleep", "0.1"]);
let releasePlaces = null;
async function placesForRelease(d) {
  const app = await App.start(d, { automation: true, env: APP_ENV });
  try {
    const wd = await app.mainPage();
    const place = async (selector, index = 0) => {
      const r = await wd.execute(`const r = document.querySelectorAll(arguments[0])[arguments[1]].getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };`, [selector, index]);
      const c = await toScreen(d, app, r.x + r.width / 2, r.y + r.height / 2);
      const probe = await toScreen(d, app, r.x + r.width / 2, r.y + 3);
      await park(d);
      await sleep(500);
      return { ...c, probe, colour: await d.pixel(probe.x, probe.y) };
    };
    const sidebar = await place("[title='Open sidebar']");
    await wd.execute("document.querySelector(\"[title='Open sidebar']\").click()");
    await sleep(1000);
    const chat = await place("[class*=chatContent]");
    await makeTwoPages(wd);
    const newPage = await place("[title='New page']");
    const rows = [await place("[class*=pageItem]", 0), await place("[class*=pageItem]", 1)];
    return { sidebar, chat, newPage, rows };
  } finally {
    await app.kill();
  }
}

// A release-build run, driven by the pointer alone: the tour marked done and
// everything else cleared by the test build before, then the sidebar, the
// chat and "New page" clicked, a short stroke after each of the first
// switches, and the switches clicked. Gives { app, switches } as
// pointerSwitching measures them.
async function releaseStart(d) {
  releasePlaces ??= await placesForRelease(d);
  const { sidebar, chat, newPage, rows } = releasePlaces;
  // A fresh data folder but for the finished tour.
  for (const dir of [d.env.XDG_DATA_HOME, d.env.XDG_CACHE_HOME, d.env.XDG_CONFIG_HOME]) rmSync(join(dir, IDENTIFIER), { recursive: true, force: true });
  const marker = await App.start(d, { automation: true, env: APP_ENV });
  try {
    const wd = await marker.mainPage();
    await wd.execute("localStorage.clear(); localStorage.setItem('inkveil_tutorial_completed', 'true')");
    await marker.detach();
    // Ended as a user quits, so that storage is written out.
    process.kill(marker.proc.pid, "SIGTERM");
    await marker.exited(30000);
  } finally {
    await marker.kill();
  }
  const app = await App.start(d, { env: APP_ENV });
  try {
    const near = (a, b) => Math.abs(a.r - b.r) + Math.abs(a.g - b.g) + Math.abs(a.b - b.b) < 12;
    const shows = async (place) => near(await d.pixel(place.probe.x, place.probe.y), place.colour);
    const click = (p) => d.run("xdotool", ["mousemove", "--sync", String(p.x), String(p.y), "click", "1"]);
    // Each click once what it clicks is on the screen.
    for (const [what, place] of [["the sidebar's toggle", sidebar], ["the chat", chat], ["New page", newPage]]) {
      await park(d);
      await waitFor(what, () => shows(place), { timeout: 60000, interval: 300 }).catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(place)} shows ${JSON.stringify(await d.pixel(place.probe.x, place.probe.y))}`);
      });
      await sleep(500);
      await click(place);
    }
    // The active row, the darker of the two with the pointer parked.
    const activeRow = async () => {
      await park(d);
      const [a, b] = await Promise.all(rows.map((r) => d.pixel(r.probe.x, r.probe.y)));
      const darker = a.r + a.g + a.b - (b.r + b.g + b.b);
      return darker < -24 ? 0 : darker > 24 ? 1 : -1;
    };
    let at = await waitFor("the new page shown active", async () => { const i = await activeRow(); return i >= 0 ? i : null; },
      { timeout: 30000, interval: 300 });
    for (let i = 0; i < POINTER_STROKES; i++) {
      at = await clickRows(d, rows, at, 1);
      await waitFor("the clicked row active", async () => (await activeRow()) === at, { timeout: 30000, interval: 300 });
      await strokeAt(d, app, strokeSpot(i).x, strokeSpot(i).y);
    }
    const switches = async (times, between) => {
      at = await clickRows(d, rows, at, times, { gap: POINTER_GAP, chunk: sixth(times), between });
    };
    switches.check = async () => {
      if ((await activeRow()) !== at) throw new Error(`after the clicks row ${at} is not the active one`);
      at = await clickRows(d, rows, at, 1);
      await waitFor("one more click switching", async () => (await activeRow()) === at);
    };
    return { app, switches };
  } catch (e) {
    await d.screenshot(join(KEEP ?? d.root, `release-start-failed-${Date.now()}.png`)).catch(() => {});
    await app.kill();
    throw e;
  }
}

// A test-build run: the start above, then real clicks on the other page's
// row alone ("clicks", WebDriver ended before them), or switches through
// WebDriver with the editor's elements read after each ("webdriver").
async function testBuildStart(d) {
  const app = await App.start(d, { automation: true, env: APP_ENV });
  try {
    const wd = await app.mainPage();
    await pointerStart(d, app, wd);
    if (POINTER_FORM === "webdriver") {
      const switches = async (times, between) => {
        for (let done = 1; done <= times; done++) {
          await switchPages(wd, 1);
          await wd.findElements("[data-testid=tutorial-canvas] canvas, [class*=pageContent]");
          if (done % sixth(times) === 0 || done === times) await between(done);
        }
      };
      return { app, switches };
    }
    let { rows, at } = await pageRows(d, app, wd);
    await app.detach();
    const switches = async (times, between) => {
      at = await clickRows(d, rows, at, times, { gap: POINTER_GAP, chunk: sixth(times), between });
    };
    // Once measured: the last click's row is the active one, and one more click moves it.
    switches.check = async () => {
      const again = await app.webdriver();
      await again.useWindow("main");
      const { at: now } = await readRows(again);
      if (now !== at) throw new Error(`after the clicks row ${now} is active, not row ${at}`);
      at = await clickRows(d, rows, at, 1);
      await waitFor("one more click switching", async () => (await readRows(again)).at === at);
    };
    return { app, switches };
  } catch (e) {
    await app.kill();
    throw e;
  }
}

// As a presenter switches, in the form and build chosen. Gives the growth
// after the rest, in kB: dirty and the sum.
async function pointerSwitching(d, run) {
  const lines = [];
  const note = (name, value) => lines.push(`  ${name.padEnd(44)} ${value}`);
  const tag = `pointer-run-${run}`;
  const { app, switches } = POINTER_BUILD === "release" ? await releaseStart(d) : await testBuildStart(d);
  try {
    // What each process of the tree holds, and with KEEP its smaps: one walk of /proc.
    const sample = (when) => {
      const procs = tree(app.proc.pid);
      if (KEEP) {
        for (const p of procs) {
          try { writeFileSync(join(KEEP, `${tag}-${when}-${p.name.replace(/\W/g, "")}-${p.pid}.smaps`), readFileSync(`/proc/${p.pid}/smaps`)); } catch {}
        }
      }
      const byName = privateByName(procs);
      return { sum: totalKb(byName), dirty: dirtyKbOf(procs), byName };
    };
    // What the first switches load once (fonts, code, caches) is no growth.
    await switches(10, async () => {});
    await sleep(5000);
    const before = sample("before");
    const samples = [];
    const t0 = performance.now();
    await switches(POINTER_SWITCHES, async (done) => {
      const s = sample(`at-${done}`);
      samples.push(`${done}: ${mb(s.dirty - before.dirty)} (${mb(s.sum - before.sum)})`);
    });
    const took = performance.now() - t0;
    await sleep(20000);
    const rest = sample("rest");
    // A check that fails keeps the figure, measured by then, beside it.
    const check = await switches.check?.().then(() => null, (e) => e.message);
    const grown = { run, dirty: rest.dirty - before.dirty, sum: rest.sum - before.sum, check };
    note("private memory before, dirty (sum)", `${mb(before.dirty)} (${mb(before.sum)})`);
    note(`${POINTER_SWITCHES} switches`, `${(took / 1000).toFixed(1)} s`);
    note("  growth, dirty (sum), at", samples.join(", "));
    note("  growth after 20 s at rest, dirty (sum)", `${mb(grown.dirty)} (${mb(grown.sum)}), ${(grown.dirty / POINTER_SWITCHES).toFixed(0)} kB a switch`);
    for (const [name, kb] of rest.byName) note(`    ${name}`, mb(kb - (before.byName.get(name) ?? 0)));
    return grown;
  } finally {
    if (KEEP) writeFileSync(join(KEEP, `${tag}.stderr`), app.stderr);
    await app.kill();
    section(`Memory over page switches by pointer, run ${run} of ${POINTER_RUNS}`,
      `a fresh start of the ${POINTER_BUILD} build (${POINTER_BUILD === "release" ? "see releaseStart" : `${POINTER_START} start, see pointerStart`}; ` +
      `${POINTER_STROKES} strokes); ` +
      (POINTER_FORM === "webdriver"
        ? `10 switches through WebDriver, 5 s of rest, then ${POINTER_SWITCHES} more, each a click on the other page's row until it is active and painted, the editor's elements found after each; `
        : `WebDriver ended; 10 real clicks on the other page's row, 5 s of rest, then ${POINTER_SWITCHES} more, ${POINTER_GAP} ms apart (xdotool); `) +
      `Private_Dirty (and Private_Clean + Private_Dirty) of the program and every descendant, every sixth of the switches and after 20 s at rest`);
    console.log(lines.join("\n"));
  }
}

// ---------------------------------------------------------------- serving seen by the page

async function servingInPage(app) {
  section("Serving, as the page sees it",
    "fetch() from the main page with cache: 'no-store' until the whole body is read: the request through the " +
    "custom scheme, the handler's lookup and Brotli decoding on the main thread, and the transfer into the web " +
    "process; median of 10 after one unmeasured fetch");
  const wd = await mainPageDriver(app);
  const r = await wd.executeAsync(`
    const entry = document.querySelector('script[type=module][src]').getAttribute('src');
    // The overlay page's chunk, the largest script the main page loads.
    const overlay = /overlay-[\\w-]+\\.js/.exec(await (await fetch(entry)).text());
    const script = overlay ? '/assets/' + overlay[0] : entry;
    const time = async (url) => {
      const out = [];
      for (let i = 0; i <= 10; i++) {
        const t0 = performance.now();
        const res = await fetch(url, { cache: 'no-store' });
        const bytes = (await res.arrayBuffer()).byteLength;
        if (!res.ok) throw new Error(url + ': ' + res.status);
        if (i > 0) out.push({ t: performance.now() - t0, bytes });
      }
      out.sort((a, b) => a.t - b.t);
      return { url, median: out[5].t, bytes: out[0].bytes };
    };
    return [...new Set([entry, script, arguments[0]])].reduce(async (out, url) => [...(await out), await time(url)], []);`, [fontUrl()]);
  if (!r.ok) throw new Error(r.e);
  for (const x of r.v) figure(x.url.replace(/^.*\//, ""), `${x.median.toFixed(1)} ms for ${(x.bytes / 1024).toFixed(0)} KiB`);
}

// The path of the editor's hand-drawn font in this build's front end.
function fontUrl() {
  const dir = `${process.env.INKVEIL_WEB_DIST}/fonts/Excalifont`;
  // The largest, as the native benchmark picks it.
  const name = readdirSync(dir).filter((n) => n.endsWith(".woff2"))
    .sort((a, b) => statSync(`${dir}/${b}`).size - statSync(`${dir}/${a}`).size)[0];
  return `/fonts/Excalifont/${name}`;
}

// ---------------------------------------------------------------- idle CPU

const MOVES = 640; // the moving pointer's steps, 16 ms apart: a little over the 10 s measured

async function idleCpu(d) {
  section("Idle CPU",
    "utime+stime from /proc/<pid>/stat of the release build's whole process tree over 60 s (nothing on) or " +
    "10 s (highlights) of wall time, " +
    "as % of one core; the desktop side (Xvfb + xcompmgr) apart; the program settled for 15 s after its main " +
    "window mapped; highlights toggled with their global shortcuts; the moving pointer is one xdotool process " +
    "moving it in a circle every 16 ms");
  const app = await App.start(d, { waitMain: false, env: APP_ENV });
  await untilMainMapped(d, app);
  await sleep(15000);
  const appTree = () => tree(app.proc.pid);
  const desktopPids = d.procs.filter((p) => ["Xvfb", "xcompmgr"].includes(p.name)).map((p) => p.pid);
  const desk = () => desktopPids.map(readStat).filter(Boolean);
  const run = async (label, during, key, seconds = 10) => {
    const deskBefore = new Map(desk().map((p) => [p.pid, p.cpu]));
    const r = await cpuOver(appTree, seconds, during);
    let dt = 0;
    for (const p of desk()) dt += p.cpu - (deskBefore.get(p.pid) ?? 0);
    figure(label, `${r.percent.toFixed(2)} % [${r.parts || "nothing"}] (desktop side ${((100 * dt) / TICK / r.wall).toFixed(2)} %)`);
    if (r.threads) figure("  busiest threads", r.threads);
    // A loaded machine makes fewer moves in the same time, and so a smaller figure: the rate read beside it.
    if (key === "moving") {
      const rate = MOVES / r.wall;
      figure("  pointer moves a second", `${rate.toFixed(1)} (the program's CPU per move ${((r.percent * 10) / rate).toFixed(2)} ms)`);
    }
    ours[key] = r.percent;
  };
  await d.run("xdotool", ["mousemove", "400", "300"]);
  // Over 60 s: WebKit's own periodic work (such as a memory measurement) falls in it.
  await run("overlay shown, nothing on (60 s)", null, "idle", 60);
  await d.key("ctrl+shift+c");
  await sleep(300);
  await d.key("ctrl+shift+x");
  await waitShown(d, await appWindow(d, app, 110, 110), "square highlight shown", 10000);
  await waitShown(d, await appWindow(d, app, 58, 58), "round highlight shown", 10000);
  await sleep(2000);
  await run("both highlights on, pointer still", null, "still");
  // What two threads that only ask for the pointer and sleep 16 ms cost on this machine and desktop.
  if (process.env.INKVEIL_BENCH_POINTER_FLOOR) {
    const floor = Number((await d.text(process.env.INKVEIL_BENCH_POINTER_FLOOR, ["10"], { timeout: 30000 })).trim());
    figure("  reference: two bare 16 ms pointer loops", `${floor.toFixed(2)} % (XQueryPointer and sleep, nothing else)`);
  }
  const circle = [];
  for (let i = 0; i < MOVES; i++) {
    const a = (i / 60) * Math.PI * 2;
    circle.push("mousemove", String(Math.round(640 + 250 * Math.cos(a))), String(Math.round(400 + 250 * Math.sin(a))), "sleep", "0.016");
  }
  await run("both highlights on, pointer moving", () => d.run("xdotool", circle, { timeout: 60000 }).catch(() => {}), "moving");
  await app.kill();
}

// ---------------------------------------------------------------- drawing

// Runs inside the page: the editor component's instance, found through the
// rendering library's internal fiber links (a benchmark-only shortcut to
// load a scene without the storage quota in the way).
const FIND_EDITOR = `
  const root = document.querySelector('.excalidraw');
  const key = root && Object.keys(root).find((k) => k.startsWith('__reactFiber$'));
  let f = key ? root[key] : null;
  while (f && !(f.stateNode && typeof f.stateNode.updateScene === 'function' && f.stateNode.scene)) f = f.return;
  if (!f) throw new Error('editor instance not found');
  const editor = f.stateNode;`;

// N freehand strokes spread over the view, 24 points each; the last one is a
// thick line through (probeX, probeY) so that one pixel shows the scene drawn.
const MAKE_PAGE = `
  const makePage = (n, probeX, probeY) => {
    let seed = 12345;
    const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const elements = [];
    for (let i = 0; i < n; i++) {
      const last = i === n - 1;
      const x = last ? probeX - 100 : 40 + rnd() * 1100, y = last ? probeY : 60 + rnd() * 650;
      const points = [[0, 0]];
      let px = 0, py = 0;
      for (let k = 1; k < 24; k++) {
        if (last) { px += 200 / 23; } else { px += (rnd() - 0.3) * 12; py += (rnd() - 0.5) * 12; }
        points.push([px, py]);
      }
      const xs = points.map((p) => p[0]), ys = points.map((p) => p[1]);
      elements.push({
        id: 'bench-' + n + '-' + i, type: 'freedraw', x, y,
        width: Math.max(...xs) - Math.min(...xs), height: Math.max(...ys) - Math.min(...ys),
        angle: 0, strokeColor: '#e03131', backgroundColor: 'transparent', fillStyle: 'solid',
        strokeWidth: last ? 4 : 2, strokeStyle: 'solid', roughness: 0, opacity: 100, groupIds: [], frameId: null,
        roundness: null, seed: i + 1, version: 1, versionNonce: i + 7, isDeleted: false, boundElements: null,
        updated: 1, link: null, locked: false, points, pressures: [], simulatePressure: true, lastCommittedPoint: null,
        index: 'a' + String(i).padStart(5, '0'),
      });
    }
    return JSON.stringify({ id: 'bench-page-' + n, title: 'bench ' + n, elements, appState: {} });
  };`;

// Inside the page: true when the static canvas has ink at (x, y).
const INK_AT = `
  const inkAt = (x, y) => {
    const c = document.querySelector('.excalidraw canvas.static') || document.querySelector('.excalidraw canvas');
    const scale = c.width / c.getBoundingClientRect().width;
    const r = c.getBoundingClientRect();
    const px = c.getContext('2d').getImageData(Math.round((x - r.left) * scale), Math.round((y - r.top) * scale), 1, 1).data;
    return px[3] > 0;
  };`;

// WebKitWebDriver now and then answers a long script with "Could not parse
// script result"; the measurement is then simply taken again.
async function retried(fn, times = 3) {
  for (let i = 1; ; i++) {
    try {
      return await fn();
    } catch (e) {
      if (i >= times || !/Could not parse script result/.test(e.message)) throw e;
      console.log(`  (the driver lost a script result; measuring again)`);
    }
  }
}

// A new stroke drawn with the real pointer over whatever the page holds; prints
// the intervals between animation frames while the button was down.
async function newStroke(d, wd, g, probe, label, { repeats = 3, quiet = false } = {}) {
  const gaps = [];
  let moves = 0, frames = 0, held = 0;
  for (let rep = 0; rep < repeats; rep++) {
    await sleep(1000);  // let idle work (caches, collection) from the last change settle
    const armed = await wd.executeAsync(`${FIND_EDITOR}
      editor.setActiveTool({ type: 'freedraw' });
      window.__benchFrames = [];
      window.__benchDown = null; window.__benchUp = null; window.__benchMoves = 0;
      if (!window.__benchListening) {
        window.__benchListening = true;
        const on = (t, f) => window.addEventListener(t, f, { capture: true });
        on('pointerdown', () => { window.__benchDown ??= performance.now(); });
        on('pointerup', () => { if (window.__benchDown) window.__benchUp ??= performance.now(); });
        on('pointermove', () => { if (window.__benchDown && !window.__benchUp) window.__benchMoves++; });
      }
      const loop = (t) => { window.__benchFrames.push(t); if (!window.__benchUp || t < window.__benchUp + 200) requestAnimationFrame(loop); };
      requestAnimationFrame(loop);
      return true;`);
    if (!armed.ok) throw new Error(armed.e);
    const start = { x: g.x + probe.x - 300, y: g.y + probe.y - 150 - rep * 40 };
    const path = ["mousemove", String(start.x), String(start.y), "mousedown", "1"];
    for (let i = 1; i <= 60; i++) {
      path.push("sleep", "0.016", "mousemove", String(start.x + i * 8), String(Math.round(start.y + 30 * Math.sin(i / 6))));
    }
    path.push("sleep", "0.05", "mouseup", "1");
    await d.run("xdotool", path, { timeout: 60000 });
    const r = await waitFor("stroke frames", async () => {
      const r = await wd.execute("return window.__benchUp ? { frames: window.__benchFrames, down: window.__benchDown, up: window.__benchUp, moves: window.__benchMoves } : null");
      return r && r.frames.length && r.frames[r.frames.length - 1] >= r.up ? r : null;
    }, { timeout: 20000, interval: 200 });
    const inside = r.frames.filter((t) => t >= r.down && t <= r.up + 50);
    gaps.push(...inside.slice(1).map((t, i) => t - inside[i]));
    moves += r.moves;
    frames += inside.length;
    held += r.up - r.down;
  }
  await wd.executeAsync(`${FIND_EDITOR} editor.setActiveTool({ type: 'selection' }); return true;`);
  if (quiet) return gaps;
  figure(`  new stroke frame time, ${label}`, gaps.length
    ? `median ${median(gaps).toFixed(1)} ms, p95 ${pct(gaps, 95).toFixed(1)} ms, max ${Math.max(...gaps).toFixed(1)} ms ` +
      `(${frames} frames for ${moves} pointer moves over ${held.toFixed(0)} ms, ${repeats} strokes)`
    : "no frames recorded");
  return gaps;
}

// A fresh test build with its main page ready, and where drawing happens.
async function drawingSession(d) {
  const app = await App.start(d, { automation: true, env: APP_ENV });
  const wd = await app.mainPage();
  const canvasRect = await wd.execute(
    "const r = document.querySelector('.excalidraw').getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height };");
  const probe = { x: Math.round(canvasRect.x + canvasRect.w / 2), y: Math.round(canvasRect.y + canvasRect.h / 2) };
  const g = await d.geometry(app.mainId);
  return { app, wd, probe, g };
}

// Loads a page of n strokes three times and draws on it; prints the figures
// unless `quiet`, and returns them with whether the page process ended.
async function loadAndDraw(d, n, { quiet = false } = {}) {
  const { app, wd, probe, g } = await drawingSession(d);
  const pages = app.webProcesses();
  const out = { loads: [], gaps: [], ended: false, failed: null };
  try {
    const loads = [];
    for (let rep = 0; rep < 3; rep++) {
      const r = await retried(() => wd.executeAsync(`${FIND_EDITOR}${MAKE_PAGE}${INK_AT}
        editor.updateScene({ elements: [] });
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const text = makePage(${n}, ${probe.x}, ${probe.y});
        const t0 = performance.now();
        const page = JSON.parse(text);
        editor.updateScene({ elements: page.elements });
        while (!inkAt(${probe.x}, ${probe.y})) {
          await new Promise((r) => requestAnimationFrame(r));
          if (performance.now() - t0 > 60000) throw new Error('the scene never showed');
        }
        return { t: performance.now() - t0, count: editor.scene.getNonDeletedElements().length, bytes: text.length };`));
      if (!r.ok) throw new Error(`load ${n}: ${r.e}`);
      loads.push(r.v.t);
      if (rep === 0 && !quiet) figure(`page of ${n} strokes`, `${(r.v.bytes / 1024).toFixed(0)} KiB as JSON, ${r.v.count} elements on the canvas`);
    }
    out.loads = loads;
    if (!quiet) figure(`  load + render, ${n} strokes`, `${ms(median(loads))} (min ${ms(Math.min(...loads))}, max ${ms(Math.max(...loads))})`);
    out.gaps = await newStroke(d, wd, g, probe, `${n} strokes`, { quiet });
  } catch (e) {
    out.failed = e.message.split("\n")[0];
    if (!quiet) figure(`  ${n} strokes`, `FAILED: ${out.failed}`);
  } finally {
    const ending = pageProcessEnding(app, pages);
    out.ended = ending !== null;
    if (out.ended && !quiet) console.log(`  the page process ended: ${ending}`);
    await app.kill();
  }
  return out;
}

// How the page process ended since `pages` were its web processes, or null.
// The program reloads every page after a crash of their process: its
// message, or a web process that is no longer the one seen at the start.
function pageProcessEnding(app, pages) {
  const said = app.stderr.split("\n").filter((l) => l.includes("page process")).join("; ");
  if (said) return said;
  const now = app.webProcesses();
  return pages.some((pid) => !now.includes(pid)) ? "its process is gone" : null;
}

async function drawing(d) {
  section("Drawing",
    `a fresh start of the test build for each size; load + render: in the main page, JSON.parse of a stored page ` +
    `of N freehand strokes (24 points each) and updateScene on the editor, until the static canvas shows the ` +
    `scene's last stroke (polled each animation frame), median of 3; new stroke: with that page shown and the ` +
    `freehand tool on, a real pointer drag (xdotool, 60 moves ~16 ms apart; 3 strokes, each after 1 s of rest) and ` +
    `the intervals between animation frames while the button is down, pooled (60 Hz is 16.7 ms; the empty page ` +
    `is the baseline)`);
  const { app, wd, probe, g } = await drawingSession(d);
  try {
    await newStroke(d, wd, g, probe, "an empty page");
  } finally {
    await app.kill();
  }
  for (const n of STROKES) await loadAndDraw(d, n);
}

// In the main page: the largest plain value the chat list's key takes beside
// the page's other keys, and the cost of writing a list that size as the
// program does (JSON with every character beyond ASCII escaped, passed once
// through UTF-8 so that it is an 8-bit string) against plain JSON.stringify.
function storageInPage(strokeText) {
  const key = "excalidraw_chats";
  const kept = localStorage.getItem(key);
  const fits = (n) => {
    try { localStorage.setItem(key, "x".repeat(n)); return true; } catch { return false; }
  };
  let lo = 0, hi = 6 << 20;
  while (lo < hi) { const mid = Math.ceil((lo + hi) / 2); if (fits(mid)) lo = mid; else hi = mid - 1; }
  if (kept === null) localStorage.removeItem(key); else localStorage.setItem(key, kept);

  const stroke = JSON.parse(strokeText);
  const count = Math.floor((lo * 0.97) / (strokeText.length + 1));
  const elements = Array.from({ length: count }, (_, i) => ({ ...stroke, id: "s" + i }));
  const title = "Chat " + new Date().toLocaleString();
  const list = [{ id: "c", title, timestamp: 1, pages: [{ id: "p", title, timestamp: 1, isPinned: false, elements, appState: {}, nextAutoNumber: 1 }] }];
  const beyond = /[\u0080-\uffff]/g;
  const escape = (unit) => "\\u" + unit.charCodeAt(0).toString(16).padStart(4, "0");
  const plain = [], encoded = [], written = [];
  let length = 0;
  for (let i = 0; i < 5; i++) {
    let t = performance.now();
    JSON.stringify(list);
    plain.push(performance.now() - t);
    t = performance.now();
    const text = new TextDecoder().decode(new TextEncoder().encode(JSON.stringify(list).replace(beyond, escape)));
    encoded.push(performance.now() - t);
    length = text.length;
    localStorage.removeItem(key);
    t = performance.now();
    localStorage.setItem(key, text);
    written.push(performance.now() - t);
  }
  if (kept === null) localStorage.removeItem(key); else localStorage.setItem(key, kept);
  const mid = (xs) => xs.sort((a, b) => a - b)[2];
  return { capacity: lo, length, count, plain: mid(plain), encoded: mid(encoded), written: mid(written) };
}

async function storage(d) {
  section("Drawings' storage",
    `a fresh start of the test build; a stroke drawn with the real pointer (xdotool, 60 moves ~16 ms apart) and ` +
    `read back from the stored list once saved; capacity: in the main page, the largest plain value ` +
    `excalidraw_chats takes beside the page's other keys (binary search); a list of copies of that stroke filling ` +
    `97 % of it under a date title made by toLocaleString: JSON.stringify alone against the stored form (characters ` +
    `beyond ASCII escaped, a TextEncoder/TextDecoder round trip) and setItem of it, median of 5`);
  const { app, wd, probe, g } = await drawingSession(d);
  try {
    await newStroke(d, wd, g, probe, "", { repeats: 1, quiet: true });
    const strokeText = await waitFor("the stroke stored", async () => {
      const text = await wd.execute("return localStorage.getItem('excalidraw_chats')");
      const stroke = text && JSON.parse(text).flatMap((c) => c.pages).flatMap((p) => p.elements).find((e) => e.type === "freedraw");
      return stroke ? JSON.stringify(stroke) : null;
    }, { timeout: 20000 });
    const r = await wd.execute(`return (${storageInPage.toString()})(arguments[0]);`, [strokeText]);
    const points = JSON.parse(strokeText).points.length;
    figure("a stroke of 60 pointer moves", `${strokeText.length} characters (${points} points)`);
    figure("room for the chat list", `${r.capacity.toLocaleString("en-US")} characters, about ${Math.floor(r.capacity / (strokeText.length + 1)).toLocaleString("en-US")} such strokes`);
    figure(`writing ${r.length.toLocaleString("en-US")} characters (${r.count} strokes)`,
      `JSON.stringify ${ms(r.plain)}, the stored form ${ms(r.encoded)} (+${ms(r.encoded - r.plain)}), setItem ${ms(r.written)}`);
  } finally {
    await app.kill();
  }
}

// The heavy drawing case repeated, counting page-process crashes: each round
// a fresh start loads a page of 1,000 strokes three times and draws on it,
// then another fresh start does the same with 5,000 strokes.
async function heavyRounds(d) {
  const rounds = Number(process.env.INKVEIL_BENCH_HEAVY_ROUNDS || 20);
  section(`Heavy drawing repeated, ${rounds} rounds`,
    `as in "Drawing" (load + render three times, then 3 new strokes) on pages of 1,000 and of 5,000 strokes, each ` +
    `in a fresh start of the test build; a page process counts as ended when the program reports it on standard ` +
    `error or the web process seen at the start is gone at the end; figures pooled over the rounds`);
  const sizes = [1000, 5000];
  const pooled = new Map(sizes.map((n) => [n, { loads: [], gaps: [], ended: 0, failed: 0 }]));
  const t0 = performance.now();
  for (let i = 1; i <= rounds; i++) {
    const notes = [];
    for (const n of sizes) {
      const r = await loadAndDraw(d, n, { quiet: true });
      const p = pooled.get(n);
      p.loads.push(...r.loads);
      p.gaps.push(...r.gaps);
      if (r.ended) p.ended++;
      if (r.failed) p.failed++;
      notes.push(`${n}: ${r.ended ? "PAGE PROCESS ENDED" : "ok"}${r.failed ? ` (failed: ${r.failed})` : ""}`);
    }
    console.log(`  round ${String(i).padStart(2)}  ${notes.join(", ")}`);
  }
  for (const [n, p] of pooled) {
    figure(`${n} strokes: rounds with the page process ended`, `${p.ended} of ${rounds} (${p.failed} rounds failed)`);
    if (p.loads.length) figure(`  load + render`, `median ${ms(median(p.loads))}, p95 ${ms(pct(p.loads, 95))} (${p.loads.length} loads)`);
    if (p.gaps.length) figure(`  new stroke frame time`, `median ${median(p.gaps).toFixed(1)} ms, p95 ${pct(p.gaps, 95).toFixed(1)} ms (${p.gaps.length} intervals)`);
  }
  figure("wall time", `${((performance.now() - t0) / 1000).toFixed(0)} s`);
}

// Two views painting at once: the square highlight's page given an endless
// animation while strokes are drawn on main over a page of 1,000 strokes.
async function twoViews(d) {
  const rounds = Number(process.env.INKVEIL_BENCH_HEAVY_ROUNDS || 20);
  const seconds = 40;
  section(`Two views painting at once, ${rounds} rounds`,
    `a fresh start of the test build each round: both highlights on over main, an animation added to the square's ` +
    `page (a square sliding back and forth, endless), a page of 1,000 strokes loaded on main, then strokes drawn with ` +
    `the real pointer (40 xdotool moves 16 ms apart each) for ${seconds} s; page-process ends counted as in "Heavy"`);
  let ended = 0;
  for (let i = 1; i <= rounds; i++) {
    const { app, wd, probe } = await drawingSession(d);
    const pages = app.webProcesses();
    let strokes = 0, failed = null;
    try {
      await d.run("xdotool", ["mousemove", String(probe.x + 250), String(probe.y + 150)]);
      await wd.invoke("toggle_cursor_highlight");
      await wd.invoke("toggle_cursor_circle_highlight");
      await waitShown(d, await appWindow(d, app, 110, 110), "square highlight shown", 10000);
      await wd.useWindow("cursor-highlight");
      await wd.execute(`const s = document.createElement('div');
        s.style.cssText = 'position:fixed;left:40px;top:40px;width:30px;height:30px;background:rgba(255,0,0,.5)';
        s.animate([{ transform: 'translateX(0)' }, { transform: 'translateX(30px)' }], { duration: 300, iterations: Infinity, direction: 'alternate' });
        document.body.appendChild(s); return true;`);
      await wd.useWindow("main");
      const r = await wd.executeAsync(`${FIND_EDITOR}${MAKE_PAGE}
        editor.updateScene({ elements: JSON.parse(makePage(1000, ${probe.x}, ${probe.y})).elements });
        editor.setActiveTool({ type: 'freedraw' });
        return true;`);
      if (!r.ok) throw new Error(r.e);
      const end = performance.now() + seconds * 1000;
      while (performance.now() < end && !app.stderr.includes("page process")) {
        const x = probe.x - 300, y = probe.y - 200 + (strokes++ % 10) * 40;
        const path = ["mousemove", String(x), String(y), "mousedown", "1"];
        for (let k = 1; k <= 40; k++) path.push("sleep", "0.016", "mousemove", String(x + k * 15), String(y + Math.round(20 * Math.sin(k / 5))));
        path.push("mouseup", "1");
        await d.run("xdotool", path, { timeout: 60000 });
      }
    } catch (e) {
      failed = e.message.split("\n")[0];
    } finally {
      const gone = pageProcessEnding(app, pages) !== null;
      if (gone) ended++;
      console.log(`  round ${String(i).padStart(2)}  ${gone ? "PAGE PROCESS ENDED" : "ok"} (${strokes} strokes)${failed ? ` failed: ${failed}` : ""}`);
      await app.kill();
    }
  }
  figure("rounds with the page process ended", `${ended} of ${rounds}`);
}

// ---------------------------------------------------------------- what each page loads

const LABELS = ["main", "cursor-highlight", "cursor-circle-highlight", "timer-toast"];

const kindOf = (path) =>
  path.endsWith(".woff2") ? "fonts" : path.endsWith(".css") ? "style" : path.endsWith(".js") ? "script" : "other";

// Brotli at the embedded table's highest quality: about what the program stores.
function storedBytes(path) {
  try {
    const file = `${process.env.INKVEIL_WEB_DIST}${path === "/" ? "/index.html" : path}`;
    return brotliCompressSync(readFileSync(file), { params: { [zlibConstants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  } catch {
    return 0;
  }
}

// The webview's resource timing leaves out the app's own scheme, so the pages
// are loaded in headless chromium from the test server, which answers from the
// same embedded table.
async function pageBytes() {
  section("Bytes each page loads",
    "each window's page (its label given as the shell gives it) opened from this build's embedded table by " +
    "inkveil-test-server in headless chromium; the start page and every file in the page's resource timing once " +
    "the page is up (main: editor mounted and document.fonts ready), the app's own origin only; decoded bytes (what the web process parses), " +
    "and the same files Brotli-compressed at quality 11 (about what the embedded table stores)");
  if (!process.env.INKVEIL_TEST_SERVER) {
    figure("skipped", "INKVEIL_TEST_SERVER is not set (bench/run.sh sets it)");
    return;
  }
  const { startHarness } = await import("../web/tests/browser/harness.mjs");
  const h = await startHarness();
  const kib = (b) => `${(b / 1024).toFixed(0)} KiB`;
  try {
    for (const label of LABELS) {
      const p = await h.openPage(label, {}, { fallback: null });
      try {
        if (label === "main") {
          await p.page.waitForSelector(".excalidraw canvas", { timeout: 30_000 });
          await p.page.evaluate(() => document.fonts.ready);
        } else {
          await p.page.waitForFunction(() => document.getElementById("root").childElementCount > 0);
        }
        const files = await p.page.evaluate(() =>
          // The editor's refused CDN copies of its fonts are listed too, as nothing loaded.
          [performance.getEntriesByType("navigation")[0], ...performance.getEntriesByType("resource")]
            .filter((f) => new URL(f.name).origin === location.origin)
            .map((f) => ({ path: new URL(f.name).pathname, bytes: f.decodedBodySize })));
        const byKind = new Map();
        let total = 0, stored = 0;
        for (const f of files) {
          byKind.set(kindOf(f.path), (byKind.get(kindOf(f.path)) ?? 0) + f.bytes);
          total += f.bytes;
          stored += storedBytes(f.path);
        }
        const parts = [...byKind].map(([kind, b]) => `${kind} ${kib(b)}`).join(", ");
        figure(label, `${kib(total)} in ${files.length} files (${parts}); ${kib(stored)} as Brotli`);
      } finally {
        await p.close();
      }
    }
  } finally {
    await h.stop();
  }
}

// ---------------------------------------------------------------- wake-ups of the idle main page

async function idleWakeUps(app) {
  section("Wake-ups of the idle main page",
    "in the test build's main page with the editor up and the tour done, after 3 s of rest: animation-frame " +
    "and timer callbacks that run over 5 s (the page's requestAnimationFrame, setTimeout and setInterval wrapped), " +
    "counted per second");
  const wd = await app.mainPage();
  await sleep(3000);
  const r = await wd.executeAsync(`
    const counts = { requestAnimationFrame: 0, setTimeout: 0, setInterval: 0 };
    const originals = {};
    for (const name of Object.keys(counts)) {
      originals[name] = window[name];
      window[name] = function (callback, ...rest) {
        if (typeof callback !== 'function') return originals[name].call(window, callback, ...rest);
        return originals[name].call(window, function (...a) { counts[name]++; return callback.apply(this, a); }, ...rest);
      };
    }
    await new Promise((r) => originals.setTimeout.call(window, r, 5000));
    for (const name of Object.keys(counts)) window[name] = originals[name];
    return counts;`);
  if (!r.ok) throw new Error(r.e);
  for (const [name, n] of Object.entries(r.v)) figure(`${name} callbacks`, `${(n / 5).toFixed(1)} a second`);
}

// ---------------------------------------------------------------- the peer

// Debian's gromit-mpx, the screen-annotation tool a presenter on Linux would
// otherwise run, measured on the same desktop in the same run. Its
// introduction dialog is switched off, as Inkveil's tour is done before
// Inkveil is measured.
const PEER = "gromit-mpx";
const peer = {};

async function peerWindow(d) {
  const out = await d.text("xdotool", ["search", "--onlyvisible", "--class", `^${PEER}$`]).catch(() => "");
  for (const id of out.split("\n").filter(Boolean)) {
    const g = await d.geometry(id);
    if (g.width > 200 && g.mapped) return id;
  }
  return null;
}

async function startPeer(d) {
  const t0 = performance.now();
  const proc = d.spawn(PEER, [], { name: PEER });
  while (!(await peerWindow(d))) {
    if (proc.exitCode !== null) throw new Error(`${PEER} exited: ${proc.err}`);
    if (performance.now() - t0 > 30000) throw new Error(`${PEER}'s window never mapped`);
  }
  return { proc, t: performance.now() - t0 };
}

async function stopPeer(proc) {
  try { process.kill(-proc.pid, "SIGKILL"); } catch {}
  await proc.exited;
}

async function measurePeer(d) {
  section(`The peer: ${PEER} ${peerVersion()}`,
    `the same desktop and methods as above: exec to its overlay window mapped (one unmeasured run, then the median ` +
    `of ${RUNS}); after 15 s of rest with its overlay shown and nothing drawn, CPU of its process tree over 60 s ` +
    `and its Pss`);
  mkdirSync(d.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(d.env.XDG_CONFIG_HOME, "gromit-mpx.ini"), "[General]\nShowIntroOnStartup=false\n");
  const mapped = [];
  let last = null;
  for (let i = 0; i <= RUNS; i++) {
    const r = await startPeer(d);
    if (i > 0) mapped.push(r.t);
    if (i < RUNS) {
      await stopPeer(r.proc);
      await sleep(500);
    } else {
      last = r.proc;
    }
  }
  try {
    peer.mapped = median(mapped);
    figure("exec -> its window mapped", `${ms(peer.mapped)} (min ${ms(Math.min(...mapped))}, max ${ms(Math.max(...mapped))})`);
    await d.run("xdotool", ["mousemove", "400", "300"]);
    await sleep(15000);
    const cpu = await cpuOver(() => tree(last.pid), 60);
    peer.idle = cpu.percent;
    figure("idle CPU, overlay shown (60 s)", `${cpu.percent.toFixed(2)} % [${cpu.parts || "nothing"}]`);
    const pss = treePss(last.pid);
    peer.pss = pss.total;
    printPss("Pss, whole process tree", pss);
  } finally {
    await stopPeer(last);
  }
}

function peerVersion() {
  try {
    return readFileSync("/var/lib/dpkg/status", "latin1").match(/Package: gromit-mpx\n(?:.+\n)*?Version: (.+)/)[1];
  } catch {
    return "";
  }
}

// Each Inkveil figure beside the peer's nearest one and as a ratio.
function comparison() {
  section(`Inkveil beside ${PEER}`,
    `Inkveil's figures from above next to the peer's; its one overlay window stands for Inkveil's main window in ` +
    `both memory cases and in both start-up cases; ratio = Inkveil / peer`);
  const pct = (x) => `${x.toFixed(2)} %`;
  const rows = [
    ["exec -> main mapped / its window mapped", ours.mapped, peer.mapped, ms],
    ["exec -> editor shown / its window mapped", ours.ready, peer.mapped, ms],
    ["Pss, main shown, others hidden", ours.pssMain, peer.pss, mb],
    ["Pss, all four windows showing", ours.pssAll, peer.pss, mb],
    ["idle CPU, overlay shown", ours.idle, peer.idle, pct],
    ["idle CPU, both highlights on, pointer still", ours.still, undefined, pct],
    ["idle CPU, both highlights on, pointer moving", ours.moving, undefined, pct],
  ];
  console.log(`  ${"figure".padEnd(44)} ${"Inkveil".padStart(10)} ${PEER.padStart(10)} ${"ratio".padStart(8)}`);
  for (const [name, a, b, fmt] of rows) {
    if (a === undefined) continue;
    const theirs = b === undefined ? "(none)" : fmt(b);
    const ratio = b === undefined ? "" : b > 0 ? `${(a / b).toFixed(1)}x` : "-";
    console.log(`  ${name.padEnd(44)} ${fmt(a).padStart(10)} ${theirs.padStart(10)} ${ratio.padStart(8)}`);
  }
}

// ---------------------------------------------------------------- main

if (!RELEASE_BIN || !TEST_BIN) {
  console.error("set INKVEIL_BIN and INKVEIL_TEST_BIN (bench/run.sh does)");
  process.exit(2);
}
const only = (process.env.INKVEIL_BENCH_ONLY || "startup,memory,switching,clicking,serving,bytes,wakeups,chunk,idle,drawing,storage,peer").split(",");
// INKVEIL_BENCH_WM=mutter runs the desktop under mutter, which composites by itself.
const WM = process.env.INKVEIL_BENCH_WM || "openbox";
const d = await new Desktop().start({ wm: WM, compositor: !["mutter", "metacity"].includes(WM), tray: true, notifications: true });
let app = null;
try {
  console.log(`# Inkveil benchmarks, ${new Date().toISOString()}, ${WM}, ${availableParallelism()} cores, load ${readFileSync("/proc/loadavg", "latin1").split(" ").slice(0, 3).join(" ")}`);
  if (only.some((s) => ["startup", "memory", "serving", "wakeups", "chunk"].includes(s))) {
    if (only.includes("startup")) {
      app = await startup(d);
    } else {
      app = await App.start(d, { automation: true, env: APP_ENV });
    }
    await app.mainPage();
    if (only.includes("memory")) await memory(d, app);
    if (only.includes("serving")) await servingInPage(app);
    if (only.includes("wakeups")) await idleWakeUps(app);
    if (only.includes("chunk")) await overlayChunkCost(app);
    await app.kill();
    app = null;
  }
  if (only.includes("switching")) await pageSwitching(d);
  if (only.includes("clicking")) await pointerSwitchingRuns(d);
  if (only.includes("bytes")) await pageBytes();
  if (only.includes("drawing")) await drawing(d);
  if (only.includes("storage")) await storage(d);
  if (only.includes("heavy")) await heavyRounds(d);
  if (only.includes("twoviews")) await twoViews(d);
  if (only.includes("idle")) await idleCpu(d);
  if (only.includes("peer")) {
    await measurePeer(d);
    comparison();
  }
} finally {
  if (app) await app.kill().catch(() => {});
  await d.stop();
}
