// The overlay at rest: once the editor is up and nobody touches it, nothing in
// the page asks for animation frames, runs timers or animates.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { startHarness, waitFor } from "./harness.mjs";

const COMMANDS = {
  set_window_opacity: null,
  get_settings: () => ({ start_minimized: false }),
};
// Longer than any delay the page waits once before acting (the update check's 2 s).
const REST_MS = 3000;

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.stop();
});

// Runs in the page: every animation-frame and timer callback that runs from
// now on is noted with the time and the code that asked for it.
function watchWakeUps() {
  const log = (window.__wakeUps = []);
  const caller = () => (new Error().stack ?? "").split("\n").slice(3, 5).map((l) => l.trim()).join(" < ");
  for (const name of ["requestAnimationFrame", "setTimeout", "setInterval", "requestIdleCallback"]) {
    const original = window[name];
    if (typeof original !== "function") continue;
    window[name] = function (callback, ...rest) {
      if (typeof callback !== "function") return original.call(window, callback, ...rest);
      const from = caller();
      return original.call(
        window,
        function (...args) {
          log.push({ kind: name, at: performance.now(), from });
          return callback.apply(this, args);
        },
        ...rest,
      );
    };
  }
}

function describeWakeUps(wakeUps, since) {
  const counts = new Map();
  for (const w of wakeUps.filter((w) => w.at >= since)) {
    const key = `${w.kind} from ${w.from}`;
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return [...counts].map(([key, n]) => `${n} x ${key}`).join("\n");
}

// A main page over empty storage with the tour done, its editor up and its
// wake-ups watched.
async function openWorkspace() {
  const blank = await h.openPage("none", {}, { pagePath: "/favicon.png" });
  await blank.page.evaluate(() => {
    localStorage.clear();
    localStorage.setItem("inkveil_tutorial_completed", "true");
  });
  await blank.close();
  const p = await h.openPage("main", COMMANDS);
  await p.page.waitForSelector(".excalidraw canvas.interactive", { timeout: 20_000 });
  await p.page.evaluate(watchWakeUps);
  return p;
}

// Waits for REST_MS without a wake-up; fails with what kept the page busy.
async function untilRest(p) {
  let last;
  try {
    await waitFor(
      `${REST_MS} ms without a wake-up`,
      async () => {
        last = await p.page.evaluate(() => ({ now: performance.now(), wakeUps: window.__wakeUps }));
        const latest = last.wakeUps.at(-1)?.at ?? 0;
        return last.now - latest >= REST_MS;
      },
      { timeout: 20_000, interval: 250 },
    );
  } catch (err) {
    assert.fail(`${err.message}; in the last ${REST_MS} ms:\n${describeWakeUps(last.wakeUps, last.now - REST_MS)}`);
  }
}

// Runs in the page: hands the editor a list of collaborators, as a shared
// session would, through its component instance.
function setCollaborators(peers) {
  const root = document.querySelector(".excalidraw");
  const key = Object.keys(root).find((k) => k.startsWith("__reactFiber$"));
  let fiber = root[key];
  while (fiber && !(fiber.stateNode && typeof fiber.stateNode.updateScene === "function" && fiber.stateNode.scene)) {
    fiber = fiber.return;
  }
  fiber.stateNode.updateScene({ collaborators: new Map(peers) });
}

describe("the overlay at rest", () => {
  it("stops asking for frames and timers once the editor is up, and runs no animation", async () => {
    const p = await openWorkspace();
    try {
      await untilRest(p);
      const running = await p.page.evaluate(() =>
        document.getAnimations().filter((a) => a.playState === "running").map((a) => a.animationName ?? String(a)),
      );
      assert.deepEqual(running, []);
      assert.deepEqual(p.pageErrors.map(String), []);
    } finally {
      await p.close();
    }
  });

  it("still draws a collaborator's laser trail, and rests again once the collaborator has gone", async () => {
    const p = await openWorkspace();
    try {
      await untilRest(p);
      for (const x of [200, 300, 400, 500]) {
        const peer = { username: "peer", button: "down", pointer: { x, y: 300, tool: "laser" } };
        await p.page.evaluate(setCollaborators, [["peer-socket", peer]]);
        await p.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      }
      await waitFor("the collaborator's trail drawn", () =>
        p.page.evaluate(() => [...document.querySelectorAll(".SVGLayer path")].some((path) => (path.getAttribute("d") ?? "").length > 0)),
      );
      // The collaborator lets go of the laser, then leaves.
      const up = { username: "peer", button: "up", pointer: { x: 500, y: 300, tool: "laser" } };
      await p.page.evaluate(setCollaborators, [["peer-socket", up]]);
      await p.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await p.page.evaluate(setCollaborators, []);
      await untilRest(p);
      assert.deepEqual(p.pageErrors.map(String), []);
    } finally {
      await p.close();
    }
  });
});
