// The page bridge under calls it must refuse: calls from frames inside the
// main page, sandboxed or not, and a message nested far too deep. The
// program refuses each with a text naming the command and keeps answering
// its own page.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./lib/desktop.mjs";
import { startOnDesktop, stopOnDesktop, readSettings } from "./lib/app.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

describe("the page bridge refuses what it must", () => {
  let d, app, wd;
  before(async () => {
    ({ d, app } = await startOnDesktop({ tray: false }));
    wd = await app.mainPage();
  });
  after(() => stopOnDesktop(app, d));

  async function intoFrame(id) {
    const found = await wd.req("POST", wd.s("/element"), { using: "css selector", value: `#${id}` });
    await wd.req("POST", wd.s("/frame"), { id: { [ELEMENT]: found.value[ELEMENT] } });
  }
  async function refusal(cmd, args) {
    return wd.invoke(cmd, args).then((v) => ({ answered: v }), (e) => e.value);
  }

  test("calls from frames inside the page never reach the program; settings stay as they were", async () => {
    const settingsBefore = readSettings(d);
    await wd.execute(`
      window.__refusedFrames = [];
      document.addEventListener("securitypolicyviolation", (e) => window.__refusedFrames.push(e.violatedDirective + " " + e.blockedURI));
      const add = (id, sandboxed, set) => {
        const f = document.createElement("iframe");
        f.id = id;
        if (sandboxed) f.sandbox = "allow-scripts";
        set(f);
        document.body.append(f);
      };
      const page = () => URL.createObjectURL(new Blob(["<p>frame</p>"], { type: "text/html" }));
      add("srcdoc-sandboxed", true, (f) => (f.srcdoc = "<p>frame</p>"));
      add("srcdoc-plain", false, (f) => (f.srcdoc = "<p>frame</p>"));
      add("blob-sandboxed", true, (f) => (f.src = page()));
      add("blob-plain", false, (f) => (f.src = page()));`);
    // blob: documents are kept out by the page's content-security policy; the
    // frames keep their first, empty document, which the shell gives nothing.
    await waitFor("blob: frames refused", async () => (await wd.execute("return window.__refusedFrames")).length === 2);
    assert.deepEqual(await wd.execute("return window.__refusedFrames"), ["frame-src blob", "frame-src blob"]);
    const frames = [
      ["srcdoc-sandboxed", "<p>frame</p>", (cmd) => `${cmd} refused: only the window's own page may call the native side`],
      ["srcdoc-plain", "<p>frame</p>", (cmd) => `${cmd} refused: only the window's own page may call the native side`],
      ["blob-sandboxed", "", () => "nothing took the call"],
      ["blob-plain", "", () => "nothing took the call"],
    ];
    for (const [id, body, expected] of frames) {
      await intoFrame(id);
      try {
        await waitFor(`frame ${id} loaded`, async () => (await wd.execute("return document.body?.innerHTML")) === body);
        assert.equal(await wd.execute("return typeof window.webkit"), "undefined", id);
        for (const [cmd, args] of [["set_start_minimized", { enabled: true }], ["plugin:opener|open_url", { url: "https://example.org/" }]])
          assert.equal(await refusal(cmd, args), expected(cmd), id);
      } finally {
        await wd.req("POST", wd.s("/frame"), { id: null });
      }
    }
    assert.equal(readSettings(d), settingsBefore);
    // The page's own calls still reach the program.
    assert.equal(await wd.invoke("get_start_minimized"), false);
  });

  test("a call nested 100,000 deep is refused naming its command, and the next call is answered", async () => {
    const deep = "[".repeat(100000) + "]".repeat(100000);
    for (const text of [`{"cmd":"start_timer","args":${deep}}`, `{"args":${deep},"cmd":"start_timer"}`]) {
      const refused = await wd.invokeText(text).then(() => "answered", (e) => e.value);
      assert.equal(refused, "start_timer refused: its arguments are nested deeper than 128 levels");
    }
    assert.deepEqual(await wd.invoke("get_timer_status"), { running: false, paused: false, remaining_secs: 0 });
    assert.equal(app.proc.exitCode, null);
  });
});
