// Two stored pages of freehand strokes, opened in the main page and switched
// between through the sidebar.
import { waitFor } from "./desktop.mjs";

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

// Opens the page that is not active, `times` times, each time until that
// page is the active one and the canvas has been painted with it.
export async function switchPages(wd, times) {
  for (let i = 0; i < times; i++) {
    const title = await wd.execute(
      `const active = document.querySelector("[class*=pageItem][class*=active] [class*=pageContent]");
       const next = [...document.querySelectorAll("[class*=pageContent]")].find((row) => row !== active);
       next.click();
       return next.innerText;`);
    await waitFor("the other page shown", async () => {
      const r = await wd.executeAsync(
        `const active = document.querySelector("[class*=pageItem][class*=active] [class*=pageContent]");
         const canvas = document.querySelector("[data-testid=tutorial-canvas]");
         if (active?.innerText !== arguments[0] || !canvas || canvas.style.visibility === "hidden") return false;
         await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));
         return true;`, [title]);
      if (!r.ok) throw new Error(r.e);
      return r.v;
    }, { timeout: 30000, interval: 20 });
  }
}
