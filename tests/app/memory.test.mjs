// Switching pages leaves nothing behind: once the switches are over and the
// program has rested, the private memory of the program and its page process
// is back near where it was.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { sleep } from "./lib/desktop.mjs";
import { startOnDesktop, stopOnDesktop } from "./lib/app.mjs";
import { openTwoPages, switchPages } from "./lib/pageswitch.mjs";
import { privateKb } from "./lib/procs.mjs";

const SWITCHES = 300;
// An editor per page left every old one behind until the collector ran, and
// at rest it does not: over 150 switches, 450 MB at first, 135 MB once the old
// editors' canvases were freed (106 to 145 MB over 300). One editor for every
// page leaves only what the collector has not yet taken of each switch's
// short-lived data: 12 to 57 MB over 300 switches on a loaded machine.
const LIMIT_MB = 100;

describe("memory over page switches", () => {
  let d, app;
  before(async () => ({ d, app } = await startOnDesktop({ tray: false })));
  after(() => stopOnDesktop(app, d));

  test(`${SWITCHES} switches between two pages of 10 strokes leave at most ${LIMIT_MB} MB after 20 s at rest`, async (t) => {
    const wd = await app.mainPage();
    await openTwoPages(app, wd, 10);
    // What the first switches load once (fonts, code, caches) is no growth.
    await switchPages(wd, 10);
    await sleep(5000);
    const start = privateKb(app.proc.pid);
    await switchPages(wd, SWITCHES);
    const right = privateKb(app.proc.pid);
    await sleep(20000);
    const grown = (privateKb(app.proc.pid) - start) / 1024;
    t.diagnostic(`grown by ${((right - start) / 1024).toFixed(1)} MB right after, ${grown.toFixed(1)} MB after the rest`);
    assert.ok(grown <= LIMIT_MB, `private memory grew by ${grown.toFixed(1)} MB over ${SWITCHES} page switches`);
  });
});
