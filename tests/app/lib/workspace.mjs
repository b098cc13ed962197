// Helpers for tests that use the main page as a user does: the pointer on the
// canvas, elements of the page found on the screen, pixels that change.
import { waitFor, sleep } from "./desktop.mjs";

// Screen position of a point of the main page (the window has no frame and a
// scale of 1, so page pixels are screen pixels from the window's corner).
export async function toScreen(d, app, x, y) {
  const g = await d.geometry(app.mainId);
  return { x: Math.round(g.x + x), y: Math.round(g.y + y) };
}

// The page rectangle of the first element matching `selector`, or null.
export async function rectOf(wd, selector) {
  return wd.execute(
    `const e = document.querySelector(arguments[0]);
     if (!e) return null;
     const r = e.getBoundingClientRect();
     return { x: r.x, y: r.y, width: r.width, height: r.height };`,
    [selector],
  );
}

// A real pointer click in the middle of an element of the main page.
export async function clickElement(d, app, wd, selector) {
  const r = await waitFor(`${selector} on the page`, async () => {
    const r = await rectOf(wd, selector);
    return r && r.width > 0 ? r : null;
  });
  const p = await toScreen(d, app, r.x + r.width / 2, r.y + r.height / 2);
  await d.run("xdotool", ["mousemove", "--sync", String(p.x), String(p.y)]);
  await d.run("xdotool", ["click", "1"]);
}

// Presses the left button at the first point, moves through the others in
// small steps and releases at the last, as a hand on a mouse would.
export async function drag(d, points) {
  const [first, ...rest] = points;
  await d.run("xdotool", ["mousemove", "--sync", String(first.x), String(first.y)]);
  await d.run("xdotool", ["mousedown", "1"]);
  await sleep(100);
  let at = first;
  for (const to of rest) {
    const steps = 8;
    for (let i = 1; i <= steps; i++) {
      const x = Math.round(at.x + ((to.x - at.x) * i) / steps);
      const y = Math.round(at.y + ((to.y - at.y) * i) / steps);
      await d.run("xdotool", ["mousemove", String(x), String(y)]);
      await sleep(20);
    }
    at = to;
  }
  await sleep(50);
  await d.run("xdotool", ["mouseup", "1"]);
}

// The pages holding a freehand stroke.
export const freedrawPages = (chats) =>
  (chats ?? []).flatMap((c) => c.pages).filter((p) => p.elements.some((e) => e.type === "freedraw" && !e.isDeleted));

// A stroke at a page point of the main page; gives the screen area it covers.
export async function strokeAt(d, app, x, y) {
  const from = await toScreen(d, app, x, y);
  await drag(d, [from, { x: from.x + 120, y: from.y + 30 }, { x: from.x + 200, y: from.y - 10 }]);
  return { x: from.x - 10, y: from.y - 30, width: 220, height: 80 };
}

// The chats as stored by the main page.
export async function storedChats(wd) {
  const text = await wd.execute("return localStorage.getItem('excalidraw_chats')");
  return text ? JSON.parse(text) : null;
}

// Sets an input the way the browser does when the user picks a value, so that
// the page's change handler runs.
export async function setInputValue(wd, selector, value) {
  const ok = await wd.execute(
    `const input = document.querySelector(arguments[0]);
     if (!input) return false;
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[1]);
     input.dispatchEvent(new Event("input", { bubbles: true }));
     input.dispatchEvent(new Event("change", { bubbles: true }));
     return true;`,
    [selector, value],
  );
  if (!ok) throw new Error(`no input ${selector}`);
}

export async function waitForPixel(d, x, y, what, test, { timeout = 10000 } = {}) {
  let last;
  try {
    return await waitFor(what, async () => {
      last = await d.pixel(x, y);
      return test(last) ? last : null;
    }, { timeout, interval: 150 });
  } catch (e) {
    throw new Error(`${e.message}; pixel at ${x},${y} was ${JSON.stringify(last)}`);
  }
}

// How many pixels of a screen rectangle pass `test`.
export async function countPixels(d, { x, y, width, height }, test) {
  const raw = await d.run("import", ["-window", "root", "-crop", `${width}x${height}+${x}+${y}`, "-depth", "8", "rgb:-"]);
  let n = 0;
  for (let i = 0; i + 2 < raw.length; i += 3) if (test({ r: raw[i], g: raw[i + 1], b: raw[i + 2] })) n++;
  return n;
}

// Waits until the page's toolbar is on the screen: the page reaches the
// screen a moment after its document is ready.
export async function toolbarOnScreen(d, app, wd) {
  const r = await waitFor("tint button laid out", () => rectOf(wd, "[data-testid=transparent-mode-button]"));
  const p = await toScreen(d, app, r.x, r.y);
  const area = { x: p.x, y: p.y, width: Math.round(r.width), height: Math.round(r.height) };
  await waitFor("toolbar on the screen", async () =>
    (await countPixels(d, area, (c) => c.r > 240 && c.g > 240 && c.b > 240)) > (area.width * area.height) / 2, { timeout: 15000 });
}

// Gives the main window the keyboard focus, as a click on it would.
export async function focusMain(d, app, wd) {
  await d.run("xdotool", ["windowactivate", "--sync", String(app.mainId)]).catch(() => {});
  await wd.execute("window.focus(); (document.querySelector('.excalidraw') || document.body).focus?.()");
  await waitFor("main focused", async () => (await d.activeWindow()) === Number(app.mainId));
}
