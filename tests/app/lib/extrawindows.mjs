// The program's untitled extra windows (toast, highlights), keyboard focus,
// the work area and the notifications the program sends, as seen from outside.
import { waitFor } from "./desktop.mjs";

// X ids of the program's top-level windows whose size is width x height
// (physical pixels). The extra windows have no title, so size tells them apart.
export async function appWindowsOfSize(d, app, width, height) {
  let out = "";
  try {
    out = await d.text("xdotool", ["search", "--pid", String(app.proc.pid)]);
  } catch {
    return [];
  }
  const found = [];
  for (const id of out.split("\n").filter(Boolean)) {
    const g = await d.geometry(id).catch(() => null);
    if (g && g.width === width && g.height === height) found.push(id);
  }
  return found;
}

export async function appWindow(d, app, width, height) {
  return waitFor(`the program's ${width}x${height} window`, async () => {
    const ids = await appWindowsOfSize(d, app, width, height);
    if (ids.length > 1) throw new Error(`${ids.length} windows of ${width}x${height}`);
    return ids[0];
  }, { timeout: 20000, interval: 300 });
}

// The window holding the X keyboard focus.
export async function inputFocus(d) {
  return Number((await d.text("xdotool", ["getwindowfocus"])).trim());
}

export async function activate(d, title) {
  // xdotool's search walks the whole window tree and aborts with BadWindow when
  // any unrelated window vanishes during the walk, so find the id on its own.
  const [id] = await waitFor(`the window "${title}"`, async () => {
    const ids = await d.windowsNamed(title);
    return ids.length ? ids : null;
  });
  await d.run("xdotool", ["windowactivate", "--sync", id]);
}

export async function workArea(d) {
  const [x, y, width, height] = (await d.text("xprop", ["-root", "_NET_WORKAREA"])).match(/= (\d+), (\d+), (\d+), (\d+)/).slice(1).map(Number);
  return { x, y, width, height };
}

export function inside(g, area) {
  return g.x >= area.x && g.y >= area.y && g.x + g.width <= area.x + area.width && g.y + g.height <= area.y + area.height;
}

// Records every Notify call on the session bus: { app, summary, body, hints }.
export function watchNotifications(d) {
  const p = d.spawn("dbus-monitor", ["--session", "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"], { name: "dbus-monitor" });
  return {
    calls() {
      return p.out.split(/^method call /m).slice(1).filter((c) => c.includes("member=Notify")).map((c) => {
        const strings = [...c.matchAll(/^\s+string "((?:[^"\\]|\\.)*)"$/gm)].map((m) => m[1]);
        // Hints with a text, number or boolean value, by name.
        const hints = Object.fromEntries([...c.matchAll(/dict entry\(\s*string "([^"]*)"\s*variant\s+\w+ "?([^"\n]*?)"?\s*\)/g)]
          .map((m) => [m[1], m[2]]));
        return { app: strings[0], summary: strings[2], body: strings[3], hints, text: c };
      });
    },
  };
}

export async function waitHidden(d, id, what, timeout = 15000) {
  await waitFor(what, async () => !(await d.geometry(id)).mapped, { timeout });
}
export async function waitShown(d, id, what, timeout = 15000) {
  return waitFor(what, async () => {
    const g = await d.geometry(id);
    return g.mapped ? g : null;
  }, { timeout });
}
