// Helpers for the onboarding tour and the update notice: a local HTTPS server
// standing in for the published version file, a recording https handler in
// the desktop's private XDG folders, the tour's popover through WebDriver and
// the native question dialog through xdotool.
import { createServer } from "node:https";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync, readFileSync, existsSync, chmodSync } from "node:fs";
import { join } from "node:path";
import { waitFor, sleep } from "./desktop.mjs";

export const APP_ORIGIN = "inkveil://localhost";
export const VERSION_PATH = "/inkveil/raw/inkveil-app-latest-version.txt";

// A self-signed certificate for 127.0.0.1, made fresh for each run.
export function makeCertificate(dir) {
  mkdirSync(dir, { recursive: true });
  const cert = join(dir, "cert.pem");
  const key = join(dir, "key.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
    "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"], { stdio: "ignore" });
  return { cert, key };
}

// Serves `body` as the version file, allowing the app's origin; records
// every request as { path, origin }.
export async function startVersionServer({ cert, key }, body) {
  const requests = [];
  const server = createServer({ cert: readFileSync(cert), key: readFileSync(key) }, (req, res) => {
    requests.push({ path: req.url, origin: req.headers.origin ?? null, method: req.method });
    const path = req.url.split("?")[0];
    if (path !== VERSION_PATH) {
      res.writeHead(404, { "content-type": "text/plain" }).end("not found");
      return;
    }
    res.writeHead(200, {
      "content-type": "text/plain; charset=utf-8",
      "access-control-allow-origin": APP_ORIGIN,
      "cache-control": "no-store",
    }).end(server.body);
  });
  server.body = body;
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = `https://127.0.0.1:${server.address().port}`;
  return {
    requests,
    versionUrl: base + VERSION_PATH,
    downloadUrl: base + "/download",
    close: () => new Promise((r) => server.close(r)),
  };
}

// Makes a script that appends its argument to a file the desktop's default
// https handler, through a .desktop entry in the private XDG data folder and
// mimeapps.list in the private config folder.
export function installRecordingHandler(desktop) {
  const bin = join(desktop.root, "bin");
  mkdirSync(bin, { recursive: true });
  const record = join(desktop.root, "opened-urls.txt");
  const script = join(bin, "record-url");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const apps = join(desktop.env.XDG_DATA_HOME, "applications");
  mkdirSync(apps, { recursive: true });
  writeFileSync(join(apps, "inkveil-test-recorder.desktop"), [
    "[Desktop Entry]", "Type=Application", "Name=URL recorder", `Exec=${script} %u`, "NoDisplay=true",
    "MimeType=x-scheme-handler/http;x-scheme-handler/https;", "",
  ].join("\n"));
  const mimeapps = ["[Default Applications]", "x-scheme-handler/http=inkveil-test-recorder.desktop",
    "x-scheme-handler/https=inkveil-test-recorder.desktop", ""].join("\n");
  writeFileSync(join(desktop.env.XDG_CONFIG_HOME, "mimeapps.list"), mimeapps);
  return {
    opened: () => (existsSync(record) ? readFileSync(record, "utf8").split("\n").filter(Boolean) : []),
  };
}

// ---- the tour's popover (driver.js) through WebDriver

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// { title, progress, next } of the open popover, or null when none shows.
export async function popover(wd) {
  return wd.execute(`
    const p = document.querySelector(".driver-popover");
    if (!p) return null;
    const text = (sel) => (p.querySelector(sel)?.textContent ?? "").trim();
    return { title: text(".driver-popover-title"), progress: text(".driver-popover-progress-text"),
             next: text(".driver-popover-next-btn") };`);
}

// A real click through WebDriver on the first element matching `css`.
export async function clickElement(wd, css) {
  const found = await wd.req("POST", wd.s("/element"), { using: "css selector", value: css });
  await wd.req("POST", wd.s(`/element/${found.value[ELEMENT]}/click`), {});
}

// Clicks Next until the last step's button ends the tour; answers the titles
// seen in order.
export async function clickThroughTour(wd, { beforeLastClick } = {}) {
  const titles = [];
  for (let guard = 0; guard < 25; guard++) {
    const now = await waitFor("tour popover", async () => {
      const p = await popover(wd);
      return p && p.title ? p : null;
    });
    titles.push(now.title);
    const last = now.next === "Start drawing";
    if (last && beforeLastClick) await beforeLastClick();
    // The popover moves with an animation: wait until it has settled.
    await sleep(400);
    await clickElement(wd, ".driver-popover-next-btn");
    if (last) {
      await waitFor("tour closed", async () => (await popover(wd)) === null);
      return titles;
    }
    // A click that landed while the popover was still moving is made again.
    const moved = async () => (await popover(wd))?.progress !== now.progress;
    await waitFor("next step", moved, { timeout: 5000 }).catch(async () => {
      await clickElement(wd, ".driver-popover-next-btn");
      await waitFor("next step after a second click", moved);
    });
  }
  throw new Error(`the tour did not end: ${titles.join(" | ")}`);
}

// Keeps every command the page sends in window.__sentCommands (parsed), still
// going to the platform.
export async function recordCommands(wd) {
  return wd.execute(`
    if (window.__sentCommands) return true;
    window.__sentCommands = [];
    window.addEventListener("inkveil:call", (e) => {
      const text = e.detail && e.detail.text;
      try { window.__sentCommands.push(JSON.parse(text)); } catch { window.__sentCommands.push(text); }
    });
    return true;`);
}

export async function sentCommands(wd, cmd) {
  const all = (await wd.execute("return window.__sentCommands || []")) ?? [];
  return all.filter((c) => c && c.cmd === cmd).map((c) => c.args);
}

// ---- the native question dialog

export async function dialogNamed(desktop, title, { timeout = 15000 } = {}) {
  return waitFor(`dialog "${title}"`, async () => {
    for (const id of await desktop.windowsNamed(title)) {
      if ((await desktop.geometry(id)).mapped) return id;
    }
    return null;
  }, { timeout });
}

export async function isGone(desktop, id) {
  const g = await desktop.geometry(id).catch(() => null);
  return !g || !g.mapped;
}

// Focuses the window, then types the keys (XTEST, as a user's keyboard).
export async function keysTo(desktop, id, ...keys) {
  await waitFor(`window ${id} focused`, async () => {
    await desktop.run("xdotool", ["windowactivate", id]).catch(() => {});
    await sleep(150);
    return (await desktop.activeWindow()) === Number(id);
  }, { timeout: 8000, interval: 300 });
  await desktop.key(...keys);
}
