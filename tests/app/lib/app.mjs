// Starting the real program inside a test desktop.
import { readFileSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { processTree } from "./procs.mjs";
import { join } from "node:path";
import { Desktop, waitFor, sleep } from "./desktop.mjs";
import { Tray } from "./tray.mjs";
import { freePort, untilListening, WebDriver } from "./webdriver.mjs";

export const RELEASE_BIN = process.env.INKVEIL_BIN;
export const TEST_BIN = process.env.INKVEIL_TEST_BIN;
export const IDENTIFIER = "com.fernwick.inkveil";

export function settingsPath(desktop) {
  return join(desktop.env.XDG_CONFIG_HOME, IDENTIFIER, "settings.json");
}
export function writeSettings(desktop, text) {
  mkdirSync(join(desktop.env.XDG_CONFIG_HOME, IDENTIFIER), { recursive: true });
  writeFileSync(settingsPath(desktop), text);
}
export function readSettings(desktop) {
  const p = settingsPath(desktop);
  return existsSync(p) ? readFileSync(p, "utf8") : null;
}

// A fresh desktop with the program started on it: `beneath` (testWindow's
// arguments) first opens a coloured window under the overlay, and `tray`
// waits for the program's tray item. A failure stops the desktop again.
export async function startOnDesktop({ beneath, app = { automation: true }, tray = true } = {}) {
  const d = await new Desktop().start();
  try {
    const win = beneath ? await d.testWindow(...beneath) : undefined;
    const started = await App.start(d, app);
    let located;
    if (tray) {
      located = new Tray(d);
      await located.locate();
    }
    return { d, app: started, tray: located, beneath: win };
  } catch (e) {
    await d.stop();
    throw e;
  }
}

export async function stopOnDesktop(app, d) {
  await app?.kill();
  await d?.stop();
}

export class App {
  // Starts the program; with `automation` the test build with an inspector port.
  static async start(desktop, { automation = false, bin, env = {}, waitMain = true } = {}) {
    const app = new App(desktop);
    const extra = { ...env };
    if (automation) {
      app.inspectorPort = await freePort();
      extra.WEBKIT_INSPECTOR_SERVER = `127.0.0.1:${app.inspectorPort}`;
    }
    app.proc = desktop.spawn(bin ?? (automation ? TEST_BIN : RELEASE_BIN), [], { env: extra, name: "inkveil" });
    if (waitMain) await app.mainWindow();
    return app;
  }

  constructor(desktop) {
    this.d = desktop;
  }

  get stderr() {
    return this.proc.err;
  }

  async mainWindow() {
    const id = await waitFor("main window", async () => {
      if (this.proc.exitCode !== null) throw new Error(`inkveil exited ${this.proc.exitCode}: ${this.proc.err}`);
      const ids = await this.d.windowsNamed("Inkveil");
      for (const id of ids) {
        const g = await this.d.geometry(id);
        if (g.width > 200) return id;
      }
      return null;
    }, { timeout: 30000 });
    this.mainId = id;
    return id;
  }

  // The main page through WebDriver, with the onboarding tour marked
  // completed so that it leaves the canvas free.
  async mainPage() {
    const wd = await this.webdriver();
    await wd.useWindow("main");
    const done = await wd.execute("return localStorage.getItem('inkveil_tutorial_completed')");
    if (done !== "true") {
      // The checks below must read the reloaded document, not the old one
      // that may still be there when the machine is slow.
      const before = await wd.execute("return performance.timeOrigin");
      await wd.execute("localStorage.setItem('inkveil_tutorial_completed', 'true'); setTimeout(() => location.reload(), 0)");
      await waitFor("main page reloaded", async () => {
        await wd.useWindow("main");
        return (await wd.execute("return performance.timeOrigin").catch(() => before)) !== before;
      }, { timeout: 30000, interval: 200 });
    }
    await waitFor("workspace ready", () => wd.execute(
      "return document.querySelectorAll('.excalidraw canvas').length > 0 && !document.querySelector('.driver-popover') && !document.body.innerText.includes('Loading scene')"),
      { timeout: 30000, interval: 200 });
    await sleep(300);
    return wd;
  }

  async webdriver() {
    if (!this.wd) {
      // Whatever else answers on that port is not this program.
      const said = () => this.proc.err.trim().split("\n").slice(-5).join(" / ");
      const listening = await untilListening(this.proc, this.inspectorPort, "the program listening on its inspector port")
        .catch((e) => { throw new Error(`${e.message}; its standard error: ${said()}`); });
      if (!listening) throw new Error(`inkveil exited ${this.proc.exitCode ?? this.proc.signalCode}: ${said()}`);
      this.wd = await WebDriver.attach(this.d, this.inspectorPort);
    }
    return this.wd;
  }

  // Ends the WebDriver session and its driver, as when nothing drives the
  // pages any more; webdriver() attaches again.
  async detach() {
    if (!this.wd) return;
    const { proc } = this.wd;
    await this.wd.close();
    this.wd = null;
    try { process.kill(-proc.pid, "SIGTERM"); } catch {}
    await proc.exited;
  }

  // The pids of the program's page processes (its descendants named so).
  webProcesses() {
    return processTree(this.proc.pid).filter((p) => p.name.startsWith("WebKitWebProces")).map((p) => p.pid);
  }

  // Waits for the process to end; returns { code, signal }.
  async exited(timeout = 15000) {
    return Promise.race([this.proc.exited, sleep(timeout).then(() => { throw new Error("inkveil did not exit"); })]);
  }

  // Kills the program; with onlyMain its web processes are left to notice
  // on their own, as when the program crashes.
  async kill({ onlyMain = false } = {}) {
    if (this.wd) await this.wd.close();
    this.wd = null;
    if (this.proc.exitCode === null && this.proc.signalCode === null) {
      try { process.kill(onlyMain ? this.proc.pid : -this.proc.pid, "SIGKILL"); } catch {}
      await this.proc.exited;
    }
    if (onlyMain) {
      await sleep(1000);
      try { process.kill(-this.proc.pid, "SIGKILL"); } catch {}
    }
  }
}
