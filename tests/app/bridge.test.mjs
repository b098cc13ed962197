// The page bridge under calls it must refuse: calls from frames inside the
// main page, sandboxed or not, a message nested far too deep, and event
// names beyond what one page may listen to. The program refuses each with a
// text naming the command and keeps answering its own page.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./lib/desktop.mjs";
import { startOnDesktop, stopOnDesktop, readSettings } from "./lib/app.mjs";
import { PAGE_CALL } from "./lib/webdriver.mjs";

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

  test("a page's event names are bounded in length and number; unlisten frees a place", async () => {
    // In the page: one round trip for all of these calls.
    const r = await wd.executeAsync(`
      const call = ${PAGE_CALL};
      const send = (cmd, event) => call(JSON.stringify({ cmd, args: { event } })).then(() => null, (e) => JSON.parse(e.message));
      const listen = (event) => send("plugin:event|listen", event);
      const out = { long: await listen("\u00e9".repeat(257)), limit: await listen("\u00e9".repeat(256)) };
      let added = 0;
      for (out.full = null; !out.full && added < 1100; ) {
        out.full = await listen("bound-" + added);
        if (!out.full) added++;
      }
      out.added = added;
      out.again = await listen("bound-0");
      await send("plugin:event|unlisten", "bound-0");
      out.freed = await listen("one-more");
      out.fullAgain = await listen("two-more");
      for (let i = 1; i < added; i++) await send("plugin:event|unlisten", "bound-" + i);
      await send("plugin:event|unlisten", "one-more");
      return out;`);
    assert.ok(r.ok, r.e);
    const full = "plugin:event|listen: more than 1024 event names listened to on one page";
    const { added, ...answers } = r.v;
    assert.deepEqual(answers, {
      long: "plugin:event|listen: event name longer than 256 characters",
      limit: null,
      full,
      again: null,
      freed: null,
      fullAgain: full,
    });
    // The page's own names and the 256-character one take the places not added here.
    assert.ok(added > 1000 && added < 1024, `added ${added}`);
    assert.equal(app.proc.exitCode, null);
  });
});
