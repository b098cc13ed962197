// Switching pages leaves nothing behind: once the switches are over and the
// program has rested, the memory the program and its page process wrote is
// back near where it was. The pages are drawn and switched as a presenter
// does it: strokes with the pointer, switches by clicks on the sidebar.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { sleep } from "./lib/desktop.mjs";
import { startOnDesktop, stopOnDesktop } from "./lib/app.mjs";
import { clickSwitches, drawWhileSwitching, openTwoPages } from "./lib/pageswitch.mjs";
import { privateDirtyKb } from "./lib/procs.mjs";

const SWITCHES = 150;
// An editor per page left every old one behind: 450 MB over 150 switches,
// 135 MB once its canvases were freed, and here 43 and 49 MB. One editor for
// every page leaves only script garbage that the collector has not yet taken,
// which the page process's held-down heap growth keeps to a few MB.
const LIMIT_MB = 15;

describe("memory over page switches", () => {
  let d, app;
  before(async () => ({ d, app } = await startOnDesktop({ tray: false })));
  after(() => stopOnDesktop(app, d));

  test(`${SWITCHES} clicks between two pages drawn with the pointer leave at most ${LIMIT_MB} MB after 20 s at rest`, async (t) => {
    const wd = await app.mainPage();
    await openTwoPages(app, wd, 0);
    await drawWhileSwitching(d, app, wd, 20);
    // What the first switches load once (fonts, code, caches) is no growth.
    await clickSwitches(d, app, wd, 10);
    await sleep(5000);
    const start = privateDirtyKb(app.proc.pid);
    await clickSwitches(d, app, wd, SWITCHES);
    const right = privateDirtyKb(app.proc.pid);
    await sleep(20000);
    const grown = (privateDirtyKb(app.proc.pid) - start) / 1024;
    t.diagnostic(`grown by ${((right - start) / 1024).toFixed(1)} MB right after, ${grown.toFixed(1)} MB after the rest`);
    assert.ok(grown <= LIMIT_MB, `dirty private memory grew by ${grown.toFixed(1)} MB over ${SWITCHES} page switches`);
  });
});
