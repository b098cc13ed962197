// Browser tests of the built pages: the test server answers every request
// through the program's own embedded table and policy; Debian's chromium,
// driven by playwright-core, loads them with the window label and a fake
// native bridge given by an init script.
//
//   const h = await startHarness();            // in before()
//   const p = await h.openPage("main", { get_settings: () => ({}) });
//   await p.emit("show-settings", null);
//   p.calls, p.consoleErrors, await p.violations()
//   await h.stop();                             // in after()

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

import { chromium } from "playwright-core";

export const CHROMIUM = process.env.INKVEIL_CHROMIUM ?? "/usr/bin/chromium";
const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** Starts the test server on a free port; resolves once it says it listens. */
export function startServer(binary = process.env.INKVEIL_TEST_SERVER, env = {}) {
  if (!binary) {
    throw new Error("INKVEIL_TEST_SERVER must name the inkveil-test-server executable (built by the CMake build)");
  }
  const child = spawn(binary, ["0"], { stdio: ["ignore", "pipe", "pipe"], env: { ...process.env, ...env } });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill();
      reject(new Error(`test server did not start within 10 s: ${stderr}`));
    }, 10_000);
    child.on("error", (err) => {
      clearTimeout(timer);
      reject(err);
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`test server exited with ${code}: ${stderr}`));
    });
    createInterface({ input: child.stdout }).on("line", (line) => {
      const match = /^listening (\d+)$/.exec(line.trim());
      if (!match) return;
      clearTimeout(timer);
      child.removeAllListeners("exit");
      resolve({
        origin: `http://127.0.0.1:${match[1]}`,
        stop: () =>
          new Promise((done) => {
            if (child.exitCode !== null) return done();
            child.once("exit", () => done());
            child.kill("SIGTERM");
          }),
      });
    });
  });
}

// Runs in the page before any of its scripts: the label, the fake forwarder
// that hands every call to the test, and a record of policy violations.
function pageInit({ label, test }) {
  window.__INKVEIL__ = { label, ...test };
  window.__inkveilViolations = [];
  document.addEventListener("securitypolicyviolation", (e) => {
    window.__inkveilViolations.push({ directive: e.violatedDirective, blocked: e.blockedURI, sample: e.sample });
  });
  // The shell's forwarder: takes each call and answers it with a reply event.
  window.addEventListener("inkveil:call", (event) => {
    const { id, text } = event.detail ?? {};
    event.preventDefault();
    const answer = (ok, value) => window.dispatchEvent(new CustomEvent("inkveil:reply", { detail: { id, ok, text: value } }));
    if (typeof text !== "string") {
      // The real webview never settles such a call; make it visible instead.
      window.__inkveilBadPosts = (window.__inkveilBadPosts ?? 0) + 1;
      return;
    }
    window.__inkveilBridge(text).then((reply) => answer(reply.ok, reply.text));
  });
}

/** Default answers of the platform services the pages use. */
function defaultCommands(listening) {
  return {
    "plugin:event|listen": ({ event }) => {
      listening.add(event);
      return null;
    },
    "plugin:event|unlisten": ({ event }) => {
      listening.delete(event);
      return null;
    },
  };
}

/**
 * `update`, when given ({ versionUrl, downloadUrl }), stands for the program's
 * test build started with those update addresses: the policy lets the pages
 * connect to the version file's origin and the pages are handed both.
 */
export async function startHarness({ update } = {}) {
  const server = await startServer(undefined, update ? { INKVEIL_TEST_UPDATE_URL: update.versionUrl } : {});
  const test = update ? { testUpdateUrl: update.versionUrl, testDownloadUrl: update.downloadUrl } : {};
  const userDataDir = mkdtempSync(path.join(tmpdir(), "inkveil-chromium-"));
  let context;
  try {
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_FLAGS,
      viewport: { width: 1280, height: 800 },
    });
  } catch (err) {
    await server.stop();
    rmSync(userDataDir, { recursive: true, force: true });
    throw err;
  }

  /**
   * Opens the start page (or `pagePath`) as the window `label` would. Command
   * behaviours: a function of the arguments (thrown Error = error text,
   * other thrown value = error value) or a plain answer. `fallback`, when
   * given, is the behaviour of every command the table lacks; without it such
   * a call is refused as the shell refuses an unknown command.
   */
  async function openPage(label, commandTable = {}, { pagePath = "/", waitUntil = "load", fallback } = {}) {
    const page = await context.newPage();
    const calls = [];
    const consoleErrors = [];
    const pageErrors = [];
    const requests = [];
    const responses = [];
    const listening = new Set();
    const commands = { ...defaultCommands(listening), ...commandTable };

    page.on("console", (msg) => {
      if (msg.type() === "error") consoleErrors.push(msg.text());
    });
    page.on("pageerror", (err) => pageErrors.push(err));
    page.on("request", (req) => requests.push(req.url()));
    page.on("response", (res) => responses.push({ url: res.url(), status: res.status() }));

    await page.exposeFunction("__inkveilBridge", async (text) => {
      const { cmd, args } = JSON.parse(text);
      calls.push({ cmd, args });
      const behaviour = cmd in commands ? commands[cmd] : fallback;
      if (behaviour === undefined) return { ok: false, text: JSON.stringify(`Command ${cmd} not found`) };
      try {
        const answer = typeof behaviour === "function" ? await behaviour(args) : behaviour;
        return { ok: true, text: JSON.stringify(answer ?? null) };
      } catch (err) {
        return { ok: false, text: JSON.stringify(err instanceof Error ? err.message : err ?? null) };
      }
    });
    await page.addInitScript(pageInit, { label, test });
    await page.goto(server.origin + pagePath, { waitUntil });

    return {
      page,
      calls,
      consoleErrors,
      pageErrors,
      requests,
      responses,
      callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
      setCommand: (cmd, behaviour) => {
        commands[cmd] = behaviour;
      },
      listening: () => [...listening],
      /** Delivers an event as the shell does; false when the page does not listen. */
      emit: async (event, payload = null) => {
        if (!listening.has(event)) return false;
        await page.evaluate(([e, p]) => window.__INKVEIL__.dispatchEvent(e, p), [event, payload]);
        return true;
      },
      violations: () => page.evaluate(() => window.__inkveilViolations ?? []),
      badPosts: () => page.evaluate(() => window.__inkveilBadPosts ?? 0),
      close: () => page.close(),
    };
  }

  return {
    origin: server.origin,
    context,
    openPage,
    stop: async () => {
      await context.close().catch(() => {});
      await server.stop();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

/** Polls `probe` until it returns a truthy value. */
export async function waitFor(what, probe, { timeout = 10_000, interval = 100 } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (err) {
      last = err;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}
