// The overlay's place and focus under window managers that differ where it
// matters: openbox publishes a work area, i3 publishes none and maps a window
// again a little off where it was, metacity checks activation times.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { Desktop, waitFor, sleep } from "./lib/desktop.mjs";
import { App, stopOnDesktop } from "./lib/app.mjs";
import { inputFocus } from "./lib/extrawindows.mjs";

const PANEL_HEIGHT = 40;
const PLACE = { x: 0, y: PANEL_HEIGHT, width: 1280, height: 800 - PANEL_HEIGHT };

const MANAGERS = [
  { wm: "openbox", compositor: "xcompmgr" },
  { wm: "i3", compositor: "picom" },
  { wm: "metacity", compositor: false }, // composites by itself
];

const at = (g, p) => g.mapped && g.x === p.x && g.y === p.y && g.width === p.width && g.height === p.height;

for (const { wm, compositor } of MANAGERS) {
  describe(`under ${wm}`, () => {
    let d, app;
    before(async () => {
      d = new Desktop();
      try {
        await d.start({ wm, compositor, tray: false });
        await d.testWindow("#3050a0", 0, 0, 1280, PANEL_HEIGHT, "top-panel", "top-panel");
        app = await App.start(d, { automation: true });
        // Pages are served only once setup, shortcuts included, is done.
        const wd = await app.webdriver();
        await wd.useWindow("main");
        await waitFor("page loaded", () => wd.execute("return document.readyState === 'complete'"));
      } catch (e) {
        await d.stop();
        throw e;
      }
    });
    after(() => stopOnDesktop(app, d));

    test("ten hides and shows leave main where it was placed, below the panel, with the keyboard", async () => {
      const where = async () => d.geometry(app.mainId);
      await waitFor("main placed below the panel", async () => at(await where(), PLACE));
      for (let i = 0; i < 10; i++) {
        await d.key("ctrl+shift+d");
        await waitFor(`main hidden (${i})`, async () => !(await where()).mapped);
        await sleep(350); // presses within 300 ms of the last one are ignored
        await d.key("ctrl+shift+d");
        await waitFor(`main back in its place (${i})`, async () => at(await where(), PLACE), { timeout: 5000 })
          .catch(async (e) => assert.fail(`${e.message}: ${JSON.stringify(await where())}`));
        await waitFor(`main has the keyboard (${i})`, async () => (await inputFocus(d)) === Number(app.mainId), { timeout: 5000 });
        await sleep(350);
      }
      assert.doesNotMatch(d.wmLog(), /timestamp of 0/);
    });
  });
}
