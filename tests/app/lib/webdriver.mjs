// A minimal WebDriver client for the test build of the program, which lets
// WebKitWebDriver attach through its inspector port.
import { readdirSync, readFileSync, readlinkSync } from "node:fs";
import { createServer } from "node:net";
import { waitFor } from "./desktop.mjs";

// A free port below the kernel's ephemeral range (32768 and up): a port from
// that range can be taken meanwhile as the local end of any outgoing
// connection, and the tests make many. The program binds its inspector port
// only some 300 ms after its start.
export async function freePort() {
  for (;;) {
    const port = 20000 + Math.floor(Math.random() * 12000);
    const free = await new Promise((resolve) => {
      const s = createServer();
      s.once("error", () => resolve(false));
      s.listen(port, "127.0.0.1", () => s.close(() => resolve(true)));
    });
    if (free) return port;
  }
}

// Whether process `pid` holds the listening TCP socket on `port`.
function listensOn(pid, port) {
  const hex = `:${port.toString(16).toUpperCase().padStart(4, "0")}`;
  const inodes = new Set();
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    let text = "";
    try { text = readFileSync(table, "utf8"); } catch { continue; }
    for (const line of text.split("\n").slice(1)) {
      const c = line.trim().split(/\s+/);
      if (c.length > 9 && c[1].endsWith(hex) && c[3] === "0A") inodes.add(c[9]);
    }
  }
  if (inodes.size === 0) return false;
  let fds = [];
  try { fds = readdirSync(`/proc/${pid}/fd`); } catch { return false; }
  return fds.some((fd) => {
    try { return inodes.has(/^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`))?.[1]); } catch { return false; }
  });
}

// Waits until process `proc` holds the listening socket on `port`: true, or
// false when it ended first.
export async function untilListening(proc, port, what) {
  const ended = () => proc.exitCode !== null || proc.signalCode !== null;
  const state = await waitFor(what, () => (ended() ? "ended" : listensOn(proc.pid, port) ? "listening" : null), { timeout: 20000 });
  return state === "listening";
}

// The page side of a call, as a function's source: the text goes to the
// shell's forwarder, and the promise settles with its reply.
export const PAGE_CALL = `((text) => new Promise((resolve, reject) => {
  const id = "webdriver-" + Math.random().toString(36).slice(2);
  const onReply = (event) => {
    if (!event.detail || event.detail.id !== id) return;
    window.removeEventListener("inkveil:reply", onReply);
    if (event.detail.ok) resolve(event.detail.text);
    else reject(new Error(event.detail.text));
  };
  window.addEventListener("inkveil:reply", onReply);
  const call = new CustomEvent("inkveil:call", { detail: { id, text }, cancelable: true });
  if (window.dispatchEvent(call)) {
    window.removeEventListener("inkveil:reply", onReply);
    reject(new Error("nothing took the call"));
  }
}))`;

export class WebDriver {
  static async attach(desktop, inspectorPort) {
    // A port found free can be bound by another test's server before this
    // one binds it: WebKitWebDriver then exits, and another port is chosen.
    // Until it is known to hold the port, an answer there may be another's.
    for (let attempt = 1; ; attempt++) {
      const port = await freePort();
      const p = desktop.spawn("WebKitWebDriver", [`--port=${port}`, `--target=127.0.0.1:${inspectorPort}`], { name: "webdriver" });
      const ended = () => p.exitCode !== null || p.signalCode !== null;
      if (!(await untilListening(p, port, "WebDriver server listening"))) {
        await p.closed;
        if (/Unable to listen/.test(p.err) && attempt < 5) continue;
        throw new Error(`WebKitWebDriver ended (${p.exitCode ?? p.signalCode}): ${p.err.trim()}`);
      }
      const wd = new WebDriver(`http://127.0.0.1:${port}`, p);
      await wd.openSession();
      return wd;
    }
  }

  // A new session with the program, as after the end of the page process,
  // which ends the session that drove its pages.
  async openSession() {
    const p = this.proc;
    const ended = () => p.exitCode !== null || p.signalCode !== null;
    const s = await waitFor("WebDriver session", async () => {
      if (ended()) return { ended: true };
      const r = await this.req("POST", "/session", { capabilities: { alwaysMatch: {} } }, false);
      return r.value?.sessionId ? r.value : null;
    }, { timeout: 20000, interval: 500 });
    if (s.ended) {
      await p.closed;
      throw new Error(`WebKitWebDriver ended (${p.exitCode ?? p.signalCode}) while opening a session: ${p.err.trim()}`);
    }
    this.session = s.sessionId;
  }

  constructor(base, proc) {
    this.base = base;
    this.proc = proc;
  }

  async req(method, path, body, throwOnError = true) {
    const r = await fetch(this.base + path, { method, headers: { "content-type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body) });
    const json = await r.json().catch(() => ({}));
    if (throwOnError && !r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value ?? json)}`);
    return json;
  }
  s(path) {
    return `/session/${this.session}${path}`;
  }

  async handles() {
    return (await this.req("GET", this.s("/window/handles"))).value;
  }
  async switchTo(handle) {
    await this.req("POST", this.s("/window"), { handle });
  }
  async execute(script, args = []) {
    return (await this.req("POST", this.s("/execute/sync"), { script, args })).value;
  }
  // Runs an async function body; `return` a value or a Promise.
  async executeAsync(body, args = []) {
    return (await this.req("POST", this.s("/execute/async"), {
      script: `const done = arguments[arguments.length - 1]; (async () => { ${body} })().then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e && e.message || e) }));`,
      args,
    })).value;
  }

  // References to the elements matching a CSS selector.
  async findElements(selector) {
    return (await this.req("POST", this.s("/elements"), { using: "css selector", value: selector })).value;
  }

  // Switches to the window whose page reports this label.
  async useWindow(label) {
    return waitFor(`page of window ${label}`, async () => {
      for (const h of await this.handles()) {
        await this.switchTo(h);
        const l = await this.execute("return window.__INKVEIL__ && window.__INKVEIL__.label");
        if (l === label) return h;
      }
      return null;
    }, { timeout: 20000, interval: 300 });
  }

  // Sends a call's text as a page does (see web/bridge.ts) in the current
  // window or frame: resolves with the reply's value, or rejects with the
  // rejection value.
  async invoke(cmd, args = {}) {
    return this.invokeText(JSON.stringify({ cmd, args }));
  }
  async invokeText(text) {
    return this.invokeMade(JSON.stringify(text));
  }
  // The same with the call's text made in the page by a script expression,
  // for texts too large to send along.
  async invokeMade(textExpression) {
    const r = await this.executeAsync(`return ${PAGE_CALL}(${textExpression});`);
    if (!r.ok) {
      let v = r.e;
      try { v = JSON.parse(r.e); } catch {}
      const err = new Error(typeof v === "string" ? v : JSON.stringify(v));
      err.value = v;
      throw err;
    }
    return typeof r.v === "string" ? JSON.parse(r.v) : r.v;
  }

  async close() {
    if (this.session) await this.req("DELETE", this.s(""), undefined, false).catch(() => {});
  }
}
