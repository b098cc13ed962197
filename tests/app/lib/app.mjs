// Starting the real program inside a test desktop.
import { readFileSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { waitFor, sleep } from "./desktop.mjs";
import { freePort, WebDriver } from "./webdriver.mjs";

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

  async webdriver() {
    if (!this.wd) this.wd = await WebDriver.attach(this.d, this.inspectorPort);
    return this.wd;
  }

  // Waits for the process to end; returns { code, signal }.
  async exited(timeout = 15000) {
    return Promise.race([this.proc.exited, sleep(timeout).then(() => { throw new Error("inkveil did not exit"); })]);
  }

  async kill() {
    if (this.wd) await this.wd.close();
    if (this.proc.exitCode === null && this.proc.signalCode === null) {
      try { process.kill(-this.proc.pid, "SIGKILL"); } catch {}
      await this.proc.exited;
    }
  }
}
