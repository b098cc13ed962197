// The drawings' storage at its limits in the real engine: a list holding text
// beyond ASCII still counts one byte a character, and copies of unreadable
// drawings go to files of their own instead of crowding out the drawings.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { waitFor } from "./lib/desktop.mjs";
import { App, IDENTIFIER, startOnDesktop, stopOnDesktop } from "./lib/app.mjs";
import { freedrawPages, storedChats, strokeAt, toolbarOnScreen } from "./lib/workspace.mjs";

const NOTICES = "[data-testid=save-failure-notice], [data-testid=unreadable-notice]";

// Reloads the main page with `values` stored as it goes: they are written
// after the page's own unload save, so the next start of the page finds them.
// Each is stored in ASCII (characters beyond it as JSON escapes) as an 8-bit
// string, so that it counts one byte a character.
async function reloadWith(app, wd, values) {
  const ascii = (text) => text.replace(/[\u0080-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);
  values = Object.fromEntries(Object.entries(values).map(([key, value]) => [key, ascii(value)]));
  const before = await wd.execute("return performance.timeOrigin");
  await wd.execute(
    `const values = arguments[0];
     addEventListener("unload", () => {
       for (const [key, value] of Object.entries(values))
         localStorage.setItem(key, new TextDecoder().decode(new TextEncoder().encode(value)));
     });
     setTimeout(() => location.reload(), 0);`,
    [values],
  );
  await waitFor("main page reloaded", async () => {
    await wd.useWindow("main");
    return (await wd.execute("return performance.timeOrigin").catch(() => before)) !== before;
  }, { timeout: 30000, interval: 200 });
  return app.mainPage();
}

// Draws a stroke on the open page and waits until a list holding it is stored.
async function drawAndSave(d, app, wd, x, y) {
  const before = await wd.execute("return localStorage.getItem('excalidraw_chats')?.length ?? 0");
  await strokeAt(d, app, x, y);
  await waitFor("the stroke saved, or a notice", async () => {
    const now = await wd.execute(
      "return { notice: !!document.querySelector(arguments[0]), length: localStorage.getItem('excalidraw_chats')?.length ?? 0 }",
      [NOTICES],
    );
    return now.notice || now.length > before;
  }, { timeout: 30000 });
}

async function noticeText(wd) {
  return wd.execute("return [...document.querySelectorAll(arguments[0])].map((n) => n.innerText).join(' / ')", [NOTICES]);
}

// `count` copies of a stroke the program drew, each moved a little, with ids
// of their own.
function strokes(template, count, tag) {
  return Array.from({ length: count }, (_, i) => ({
    ...template,
    id: `${tag}-${i}`,
    seed: i + 1,
    x: template.x + (i % 40) * 3,
    y: template.y + Math.floor(i / 40) * 3,
  }));
}

// What the user drew: the editor renumbers and restamps elements it reads.
const drawnPart = (chats) => chats.map(({ id, title, pages }) => ({
  id, title, pages: pages.map((p) => ({ id: p.id, title: p.title, strokes: p.elements.map((e) => [e.id, e.x, e.y, e.points]) })),
}));

function chatOf(id, title, elements) {
  const now = Date.now();
  return {
    id, title, timestamp: now,
    pages: [{ id: `${id}-page`, title, timestamp: now, isPinned: false, elements, appState: {}, nextAutoNumber: 1 }],
  };
}

describe("the drawings' storage", () => {
  let d, app, wd, template;
  before(async () => {
    ({ d, app } = await startOnDesktop({ tray: false }));
    wd = await app.mainPage();
    await toolbarOnScreen(d, app, wd);
    await drawAndSave(d, app, wd, 500, 420);
    const drawn = freedrawPages(await storedChats(wd))[0].elements.find((e) => e.type === "freedraw");
    // The stroke as the program reads it back from storage, the form every
    // stored stroke takes once read.
    wd = await reloadWith(app, wd, { excalidraw_chats: JSON.stringify([chatOf("t", "t", [drawn])]) });
    await drawAndSave(d, app, wd, 500, 420);
    template = (await storedChats(wd)).find((c) => c.id === "t").pages[0].elements[0];
  });
  after(() => stopOnDesktop(app, d));

  test("a list holding the program's titles, an emoji and CJK text fits 5.0 M characters, also after a restart", async (t) => {
    t.diagnostic(`one stroke: ${JSON.stringify(template).length} characters, ${template.points.length} points`);
    const unit = JSON.stringify(strokes(template, 100, "u")).length / 100;
    const fixture = [
      chatOf("cjk", "会議のメモ 🎨 ünd", strokes(template, Math.ceil(2_510_000 / unit), "a")),
      chatOf("emoji", "✏️ 草稿", strokes(template, Math.ceil(2_510_000 / unit), "b")),
    ];
    wd = await reloadWith(app, wd, { excalidraw_chats: JSON.stringify(fixture) });

    // Each start puts a chat titled with the date in front; a stroke saves the whole list.
    let firstWritten = null;
    for (const round of ["first start", "after a restart"]) {
      if (round !== "first start") {
        await app.kill();
        app = await App.start(d, { automation: true });
        wd = await app.mainPage();
        await toolbarOnScreen(d, app, wd);
      }
      await drawAndSave(d, app, wd, 500, 300);
      assert.equal(await noticeText(wd), "", round);
      const text = await wd.execute("return localStorage.getItem('excalidraw_chats')");
      assert.ok(text.length >= 5_000_000, `${round}: ${text.length} characters stored`);
      t.diagnostic(`${round}: ${text.length} characters stored`);
      const chats = JSON.parse(text);
      assert.deepEqual(drawnPart(chats.slice(-2)), drawnPart(fixture), round);
      // Read back and written again, the list is the same to the letter.
      if (firstWritten) assert.deepEqual(chats.slice(-2), firstWritten, round);
      firstWritten = chats.slice(-2);
      assert.match(chats[0].title, /^Chat /);
      assert.equal(freedrawPages([chats[0]]).length, 1, round);
    }
  });

  test("copies of 25 unreadable lists go to files, and a 450-stroke page still saves", async () => {
    const folder = join(d.env.XDG_DATA_HOME, IDENTIFIER);
    const kept = () => readdirSync(folder).filter((name) => /^unreadable-drawings-\d+\.json$/.test(name));
    const contents = () => kept().map((name) => readFileSync(join(folder, name), "utf8"));
    const values = Array.from({ length: 25 }, (_, i) => `[{"pages": [${i}` + "x".repeat(250_000));
    // Two copies kept in local storage by an earlier version go to files too.
    const earlier = { excalidraw_chats_backup: "{earlier one", excalidraw_chats_backup_2: "{earlier two" };

    for (const [i, value] of values.entries()) {
      wd = await reloadWith(app, wd, i === 0 ? { ...earlier, excalidraw_chats: value } : { excalidraw_chats: value });
      await waitFor(`copy ${i + 1} in its file`, () => contents().includes(value), { timeout: 30000 });
      const text = await waitFor("the notice", () => wd.execute(
        "const n = document.querySelector('[data-testid=unreadable-notice]'); return n && n.innerText"));
      assert.match(text, /Stored drawings could not be read/);
      assert.ok(text.includes(`kept in the file "${folder}/unreadable-drawings-`), text);
    }
    await waitFor("the earlier copies moved", async () =>
      (await wd.execute("return Object.keys(localStorage).filter((k) => k.startsWith('excalidraw_chats_backup'))")).length === 0);

    const page = chatOf("big", "Big page", strokes(template, 450, "big"));
    wd = await reloadWith(app, wd, { excalidraw_chats: JSON.stringify([page]) });
    await drawAndSave(d, app, wd, 500, 300);
    assert.equal(await noticeText(wd), "");
    const chats = await storedChats(wd);
    assert.deepEqual(drawnPart(chats.filter((c) => c.id === "big")), drawnPart([page]));

    assert.deepEqual(contents().sort(), [...values, ...Object.values(earlier)].sort());

    // A copy as large as the storage itself crosses the bridge whole.
    const path = await wd.invokeMade(
      `JSON.stringify({ cmd: "keep_unreadable_drawings", args: { text: "[" + "\u00e9x".repeat(2_700_000) } })`);
    assert.equal(readFileSync(path, "utf8"), "[" + "\u00e9x".repeat(2_700_000));
  });
});
