// A throw-away headless desktop for one application test: Xvfb, a private
// D-Bus session, private XDG folders, and on request a window manager, a
// compositor, a StatusNotifier host (the tray) and a notification server.
import { spawn, execFile } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, chmodSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

const execFileP = promisify(execFile);

// Command lines of the window managers a test may ask for; i3 gets a config
// of its own without a bar or start-up programs.
const WINDOW_MANAGERS = {
  openbox: () => ["openbox", ["--sm-disable"]],
  metacity: () => ["metacity", ["--replace", "--sm-disable"]],
  // Composites by itself, with OpenGL (Mesa's software rasteriser on Xvfb).
  mutter: () => ["mutter", ["--x11", "--replace", "--sm-disable"]],
  i3: (root) => {
    const config = join(root, "i3.config");
    writeFileSync(config, "# i3 config file (v4)\nfont pango:monospace 8\n");
    return ["i3", ["-c", config]];
  },
};
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(what, fn, { timeout = 15000, interval = 100 } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
    await sleep(interval);
  }
}

export class Desktop {
  constructor() {
    this.procs = [];
    this.root = mkdtempSync(join(tmpdir(), "inkveil-app-test-"));
    this.home = join(this.root, "home");
    const dirs = {
      XDG_CONFIG_HOME: join(this.home, ".config"),
      XDG_DATA_HOME: join(this.home, ".local/share"),
      XDG_CACHE_HOME: join(this.home, ".cache"),
      XDG_RUNTIME_DIR: join(this.root, "runtime"),
    };
    for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true });
    chmodSync(dirs.XDG_RUNTIME_DIR, 0o700);
    this.env = {
      PATH: process.env.PATH,
      HOME: this.home,
      ...dirs,
      NO_AT_BRIDGE: "1",
      GDK_BACKEND: "x11",
      LANG: "C.UTF-8",
    };
  }

  spawn(cmd, args = [], { env = {}, name = cmd, stdio = ["ignore", "pipe", "pipe"] } = {}) {
    const p = spawn(cmd, args, { env: { ...this.env, ...env }, stdio, detached: true });
    p.name = name;
    p.out = "";
    p.err = "";
    p.stdout?.on("data", (d) => (p.out += d));
    p.stderr?.on("data", (d) => (p.err += d));
    p.exited = new Promise((resolve) => p.on("exit", (code, signal) => resolve({ code, signal })));
    p.closed = new Promise((resolve) => p.on("close", resolve));
    this.procs.push(p);
    return p;
  }

  async run(cmd, args = [], { env = {}, timeout = 20000 } = {}) {
    const { stdout } = await execFileP(cmd, args, { env: { ...this.env, ...env }, timeout, maxBuffer: 64 << 20, encoding: "buffer" });
    return stdout;
  }
  async text(cmd, args = [], opts) {
    return (await this.run(cmd, args, opts)).toString("utf8");
  }

  // `wm`: "openbox" (or true), "i3", "metacity", "mutter", or false for none;
  // `compositor`: "xcompmgr" (or true), "picom", or false.
  async start({ wm = true, compositor = true, tray = true, notifications = false, size = "1280x800x24" } = {}) {
    // The server picks its display number under its own lock and writes it to
    // fd 3: a number picked here can be taken by another test's server at the
    // same moment, and both tests would then share one display.
    // Without -noreset the server resets when its last client leaves (the
    // probe below), and a client connecting meanwhile is refused.
    const x = this.spawn("Xvfb", ["-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp", "-noreset"],
      { name: "Xvfb", stdio: ["ignore", "pipe", "pipe", "pipe"] });
    let written = "";
    x.stdio[3].on("data", (b) => (written += b));
    const { n } = await waitFor("Xvfb's display number", () => {
      if (/^\d+\n/.test(written)) return { n: Number(written) };
      if (x.exitCode !== null || x.signalCode !== null) return { n: null };
      return null;
    }, { timeout: 30000 });
    if (n === null) throw new Error(`Xvfb ended before it had a display: ${x.err.trim().split("\n").slice(-3).join(" / ")}`);
    this.display = `:${n}`;
    this.env.DISPLAY = this.display;
    await waitFor("X server answering", async () => (await this.text("xdpyinfo", [], { timeout: 3000 })).length > 0);

    const bus = this.spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { name: "dbus" });
    await waitFor("D-Bus address", () => bus.out.includes("\n"));
    this.env.DBUS_SESSION_BUS_ADDRESS = bus.out.split("\n")[0].trim();

    if (wm) {
      this.wm = wm === true ? "openbox" : wm;
      const manager = this.spawn(...WINDOW_MANAGERS[this.wm](this.root), { name: this.wm });
      await waitFor("window manager", async () => {
        if (manager.exitCode !== null) throw new Error(`${this.wm} exited ${manager.exitCode}: ${manager.err}`);
        return (await this.text("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"])).includes("window id");
      });
    }
    if (compositor === "picom") {
      // Xvfb has no GL: the xrender back end.
      this.spawn("picom", ["--backend", "xrender", "--config", "/dev/null"], { name: "picom" });
      // It names the window that holds its selection.
      await waitFor("compositing manager", async () => (await this.windowsNamed("picom")).length > 0);
    } else if (compositor) {
      this.spawn("xcompmgr", [], { name: "xcompmgr" });
      await sleep(200);
    }
    if (tray) {
      this.spawn("xfce4-panel", ["--disable-wm-check"], { env: { XFCE_PANEL_MIGRATE_DEFAULT: "1" }, name: "xfce4-panel" });
      await waitFor("StatusNotifier host", () => this.nameHasOwner("org.kde.StatusNotifierWatcher"), { timeout: 30000 });
    }
    if (notifications) {
      this.spawn("dunst", [], { name: "dunst" });
      await waitFor("notification server", () => this.nameHasOwner("org.freedesktop.Notifications"));
    }
    return this;
  }

  // Holds the window manager still, as a busy machine does, until the
  // returned function lets it go on; what it is sent meanwhile waits.
  pauseWindowManager() {
    const { pid } = this.procs.find((q) => q.name === this.wm);
    process.kill(pid, "SIGSTOP");
    return () => process.kill(pid, "SIGCONT");
  }

  // What the window manager has written so far (its warnings).
  wmLog() {
    const p = this.procs.find((q) => q.name === this.wm);
    return p ? p.out + p.err : "";
  }

  async nameHasOwner(name) {
    const out = await this.text("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
      "--method", "org.freedesktop.DBus.NameHasOwner", name]);
    return out.includes("true");
  }

  async stop() {
    for (const p of this.procs.reverse()) {
      if (p.exitCode === null && p.signalCode === null) {
        try { process.kill(-p.pid, "SIGTERM"); } catch {}
      }
    }
    await Promise.race([Promise.all(this.procs.map((p) => p.exited)), sleep(3000)]);
    for (const p of this.procs) {
      if (p.exitCode === null && p.signalCode === null) {
        try { process.kill(-p.pid, "SIGKILL"); } catch {}
      }
    }
    // Services started on demand by the bus (the accessibility bus, the
    // panel's settings daemon) are not our children: find them by the
    // private folders in their environment.
    for (const pid of this.strayPids()) {
      try { process.kill(pid, "SIGKILL"); } catch {}
    }
    rmSync(this.root, { recursive: true, force: true });
  }

  strayPids() {
    const mark = `XDG_RUNTIME_DIR=${this.env.XDG_RUNTIME_DIR}\0`;
    const pids = [];
    for (const name of readdirSync("/proc")) {
      if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
      try {
        if (readFileSync(`/proc/${name}/environ`, "latin1").includes(mark)) pids.push(Number(name));
      } catch {}
    }
    return pids;
  }

  // ---- windows

  // X window ids whose _NET_WM_NAME / WM_NAME is exactly `name`. xdotool
  // exits 1 when nothing matches, and aborts its walk of the window tree with
  // an X error when any window vanishes meanwhile: that walk is made again.
  async windowsNamed(name) {
    for (let attempt = 1; ; attempt++) {
      try {
        const out = await this.text("xdotool", ["search", "--name", `^${name}$`]);
        return out.split("\n").filter(Boolean);
      } catch (e) {
        const err = String(e.stderr ?? "");
        if (!/X Error|BadWindow/.test(err)) return [];
        if (attempt === 5) throw new Error(`xdotool search for "${name}" kept failing: ${err.trim()}`);
      }
    }
  }
  async geometry(id) {
    const out = await this.text("xwininfo", ["-id", id]);
    const num = (k) => Number(out.match(new RegExp(`${k}:\\s+(-?\\d+)`))[1]);
    return { x: num("Absolute upper-left X"), y: num("Absolute upper-left Y"), width: num("Width"), height: num("Height"), mapped: out.includes("IsViewable") };
  }
  async prop(id, name) {
    return this.text("xprop", ["-id", id, name]);
  }
  async key(...keys) {
    await this.run("xdotool", ["key", "--clearmodifiers", ...keys]);
  }
  async activeWindow() {
    const out = await this.text("xprop", ["-root", "_NET_ACTIVE_WINDOW"]);
    const m = out.match(/window id # (0x[0-9a-f]+)/);
    return m ? Number(m[1]) : 0;
  }

  // RGB of one pixel of the screen.
  async pixel(x, y) {
    const out = await this.text("import", ["-window", "root", "-crop", `1x1+${x}+${y}`, "-depth", "8", "txt:-"]);
    const m = out.match(/\((\d+),(\d+),(\d+)/);
    return { r: Number(m[1]), g: Number(m[2]), b: Number(m[3]) };
  }
  async screenshot(path) {
    await this.run("import", ["-window", "root", path]);
  }

  // Another X client holding the program's global keys (see test_window.c).
  async holdKeys() {
    const p = this.spawn(process.env.INKVEIL_TEST_WINDOW, ["--hold-keys"], { name: "key-holder" });
    await waitFor("keys held", () => p.out.includes("ready"));
    return p;
  }

  // A coloured window that logs clicks (see test_window.c).
  async testWindow(color, x, y, w, h, title = "test-window", ...more) {
    const p = this.spawn(process.env.INKVEIL_TEST_WINDOW, [color, String(x), String(y), String(w), String(h), title, ...more], { name: title });
    await waitFor(`test window ${title}`, () => p.out.includes("ready"));
    await waitFor(`test window ${title} mapped`, async () => (await this.windowsNamed(title)).length > 0);
    await sleep(300);
    return p;
  }
}
