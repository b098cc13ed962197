// Two stored pages of freehand strokes, opened in the main page and switched
// between through the sidebar.
import { sleep, waitFor } from "./desktop.mjs";
import { storedChats, strokeAt } from "./workspace.mjs";

// The sidebar's page rows, and the row of the active page. Rows are told
// apart by place: two pages made in the same minute share a title.
const ROWS = "[class*=pageContent]";
const ACTIVE_ROW = "[class*=pageItem][class*=active] [class*=pageContent]";
const ACTIVE_AT = `[...document.querySelectorAll("${ROWS}")].indexOf(document.querySelector("${ACTIVE_ROW}"))`;

// Where the `i`th stroke drawn between switches starts, in page pixels: four
// to a line, lines down the view.
export const strokeSpot = (i) => ({ x: 420 + (i % 4) * 190, y: 150 + Math.floor(i / 4) * 110 });

// The freehand strokes a stored page holds.
const freehandCount = (page) => page.elements.filter((e) => e.type === "freedraw" && !e.isDeleted).length;

// `count` freehand strokes of 24 points each, spread over the view.
function strokes(tag, count) {
  let seed = 12345;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  return Array.from({ length: count }, (_, i) => {
    const points = [[0, 0]];
    let x = 0, y = 0;
    for (let k = 1; k < 24; k++) {
      x += (rnd() - 0.3) * 12;
      y += (rnd() - 0.5) * 12;
      points.push([x, y]);
    }
    const xs = points.map((p) => p[0]), ys = points.map((p) => p[1]);
    return {
      id: `${tag}-${i}`, type: "freedraw", x: 100 + rnd() * 900, y: 120 + rnd() * 500,
      width: Math.max(...xs) - Math.min(...xs), height: Math.max(...ys) - Math.min(...ys), angle: 0,
      strokeColor: "#ff0000", backgroundColor: "transparent", fillStyle: "solid", strokeWidth: 2, strokeStyle: "solid",
      roughness: 0, opacity: 100, groupIds: [], frameId: null, roundness: null, seed: i + 1, version: 1,
      versionNonce: i + 7, isDeleted: false, boundElements: null, updated: 1, link: null, locked: false, points,
      pressures: [], simulatePressure: true, lastCommittedPoint: null,
    };
  });
}

function page(id, count) {
  return { id, title: id, timestamp: Date.now(), isPinned: false, elements: strokes(id, count), appState: {}, nextAutoNumber: 1 };
}

// Stores a chat of two pages of `count` strokes and reloads the main page
// with that chat's pages listed in the open sidebar. The page writes its own
// chats when it goes, so the stored list is put back after that write.
export async function openTwoPages(app, wd, count) {
  const chats = [{ id: "chat_switching", title: "Switching", timestamp: Date.now() - 60000, pages: [page("page_a", count), page("page_b", count)] }];
  const before = await wd.execute("return performance.timeOrigin");
  await wd.execute(
    `const text = arguments[0];
     window.addEventListener("pagehide", () => localStorage.setItem("excalidraw_chats", text));
     setTimeout(() => location.reload(), 0);`,
    [JSON.stringify(chats)],
  );
  await waitFor("main page reloaded", async () => {
    await wd.useWindow("main");
    return (await wd.execute("return performance.timeOrigin").catch(() => before)) !== before;
  }, { timeout: 30000, interval: 200 });
  await waitFor("editor shown", () => wd.execute("return performance.getEntriesByName('inkveil:editor-shown').length > 0"), { timeout: 30000 });
  await wd.execute("document.querySelector(\"[title='Open sidebar']\").click()");
  // The stored chat follows the one each start puts in front.
  await waitFor("the stored chat listed", () => wd.execute(
    `const row = [...document.querySelectorAll("[class*=chatContent]")].find((r) => r.innerText.includes("Switching"));
     if (row) row.click();
     return !!row;`));
  await waitFor("its two pages listed", () => wd.execute("return document.querySelectorAll('[class*=pageContent]').length === 2"));
  await switchPages(wd, 1);
}

// The start of a first run: no stored pages; the sidebar opened, its one
// chat opened and a second page added with "New page", all through clicks
// in the page.
export async function makeTwoPages(wd) {
  await wd.execute("document.querySelector(\"[title='Open sidebar']\")?.click()");
  await waitFor("the chat listed", () => wd.execute(
    `const row = document.querySelector("[class*=chatContent]");
     row?.click();
     return !!row;`));
  await waitFor("its page listed", () => wd.execute(`return document.querySelectorAll("${ROWS}").length === 1`));
  await wd.execute("document.querySelector(\"[title='New page']\").click()");
  await waitFor("two pages listed", () => wd.execute(`return document.querySelectorAll("${ROWS}").length === 2`));
}

// `count` short strokes drawn with the real pointer (a three-point drag),
// each on the other page after a switch through WebDriver; gives once both
// pages hold them in storage.
export async function drawAfterSwitches(d, app, wd, count) {
  for (let i = 0; i < count; i++) {
    await switchPages(wd, 1);
    await strokeAt(d, app, strokeSpot(i).x, strokeSpot(i).y);
  }
  await waitFor(`${count} strokes stored on the two pages`, async () => {
    const chat = (await storedChats(wd))?.find((c) => c.pages.length === 2);
    const each = chat?.pages.map(freehandCount);
    return each && each[0] + each[1] === count && Math.abs(each[0] - each[1]) <= 1;
  });
}

// Opens the page that is not active, `times` times, each time until that
// page is the active one and the canvas has been painted with it.
export async function switchPages(wd, times) {
  for (let i = 0; i < times; i++) {
    const next = await wd.execute(
      `const at = ${ACTIVE_AT};
       const next = [...document.querySelectorAll("${ROWS}")].findIndex((row, i) => i !== at);
       document.querySelectorAll("${ROWS}")[next].click();
       return next;`);
    await waitFor("the other page shown", async () => {
      const r = await wd.executeAsync(
        `const canvas = document.querySelector("[data-testid=tutorial-canvas]");
         if (${ACTIVE_AT} !== arguments[0] || !canvas || canvas.style.visibility === "hidden") return false;
         await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));
         return true;`, [next]);
      if (!r.ok) throw new Error(r.e);
      return r.v;
    }, { timeout: 30000, interval: 20 });
  }
}

// The screen centres of the two page rows and the index of the active one,
// once the sidebar has slid fully in.
export async function pageRows(d, app, wd) {
  let last = "";
  const { rows, at } = await waitFor("the page rows at rest in the open sidebar", async () => {
    const read = await readRows(wd);
    const same = JSON.stringify(read) === last;
    last = JSON.stringify(read);
    return same && read.rows.length === 2 && read.rows.every((r) => r.x > 0) ? read : null;
  }, { interval: 200 });
  const g = await d.geometry(app.mainId);
  return { at, rows: rows.map((r) => ({ x: Math.round(g.x + r.x), y: Math.round(g.y + r.y) })) };
}

export async function readRows(wd) {
  return wd.execute(
    `const rows = [...document.querySelectorAll("${ROWS}")].map((row) => {
       const r = row.getBoundingClientRect();
       return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
     });
     return { rows, at: ${ACTIVE_AT} };`);
}

// Draws `count` strokes with the real pointer (each a drag of 17 moves 20 ms
// apart), one after each real click on the other page's row, so that both
// pages fill in turn as a presenter's do.
export async function drawWhileSwitching(d, app, wd, count) {
  const strokesStored = async () => (await storedChats(wd)).find((c) => c.id === "chat_switching").pages
    .map(freehandCount);
  const [a, b] = await strokesStored();
  for (let i = 0; i < count; i++) {
    const { rows, at } = await pageRows(d, app, wd);
    const next = rows[1 - at];
    await d.run("xdotool", ["mousemove", "--sync", String(next.x), String(next.y), "click", "1"]);
    await waitFor("the other page shown", async () => (await readRows(wd)).at === 1 - at
      && wd.execute(`return document.querySelector("[data-testid=tutorial-canvas]")?.style.visibility !== "hidden"`));
    await sleep(200);
    await strokeAt(d, app, strokeSpot(i).x, strokeSpot(i).y);
    await sleep(300);
  }
  await waitFor(`${count} strokes stored on the two pages`, async () => {
    const [moreA, moreB] = (await strokesStored()).map((n, i) => n - [a, b][i]);
    return moreA + moreB === count && Math.abs(moreA - moreB) <= 1;
  });
}

// `times` real pointer clicks, `gap` ms apart, alternating between `rows`
// (screen places, as pageRows gives them) from the one after `at`, in runs
// of at most `chunk` clicks with `between(done)` called after each. Gives the
// index of the row clicked last.
export async function clickRows(d, rows, at, times, { gap = 300, chunk = 100, between = async () => {} } = {}) {
  for (let done = 0; done < times;) {
    const n = Math.min(chunk, times - done);
    const args = [];
    for (let i = 0; i < n; i++) {
      at = 1 - at;
      args.push("mousemove", String(rows[at].x), String(rows[at].y), "click", "1", "sleep", String(gap / 1000));
    }
    await d.run("xdotool", args, { timeout: n * (gap + 2000) });
    done += n;
    await between(done);
  }
  return at;
}

// `times` real pointer clicks on the row of the page that is not active, as
// clickRows makes them. WebDriver only reads: the rows' places before, and
// through an observer set up before, how many times the active page changed.
export async function clickSwitches(d, app, wd, times, { gap = 300, chunk = 100, between = async () => {} } = {}) {
  const { rows, at } = await pageRows(d, app, wd);
  await wd.execute(
    `window.__inkveilSwitches = 0;
     window.__inkveilSwitchWatch?.disconnect();
     let last = arguments[0];
     (window.__inkveilSwitchWatch = new MutationObserver(() => {
       const now = ${ACTIVE_AT};
       if (now >= 0 && now !== last) (last = now, window.__inkveilSwitches++);
     })).observe(document.querySelector("[class*=pageList]"), { subtree: true, childList: true, attributes: true, attributeFilter: ["class"] });`,
    [at]);
  await clickRows(d, rows, at, times, {
    gap,
    chunk,
    between: async (done) => {
      await waitFor(`${done} switches seen`, async () => (await wd.execute("return window.__inkveilSwitches")) >= done,
        { timeout: 30000, interval: 100 });
      await between(done);
    },
  });
  const seen = await wd.execute("return window.__inkveilSwitches");
  if (seen !== times) throw new Error(`${times} clicks switched pages ${seen} times`);
}
