// The highlight pages and the timer toast as laid out by a real engine, with
// the program's own style sheet.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startHarness, waitFor } from "./harness.mjs";

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.stop();
});

// The drawn shape: its box within the window and the styles that matter.
function shapeOf(page) {
  return page.evaluate(() => {
    const shape = document.querySelector("#root > div > div");
    const r = shape.getBoundingClientRect();
    const s = getComputedStyle(shape);
    return {
      box: [r.x, r.y, r.width, r.height],
      borderWidth: s.borderTopWidth,
      borderColor: s.borderTopColor,
      radius: s.borderTopLeftRadius,
      background: s.backgroundColor,
      opacity: s.opacity,
    };
  });
}

describe("highlight pages", () => {
  test("square outline: 100 px including its 2 px line, centred in 110 px, colour kept across a reload", async () => {
    const p = await h.openPage("cursor-highlight");
    try {
      await waitFor("the page function", () => p.page.evaluate(() => typeof window.__setCursorColor === "function"));
      const first = await shapeOf(p.page);
      assert.deepEqual(first.box, [5, 5, 100, 100]);
      assert.equal(first.borderWidth, "2px");
      assert.equal(first.borderColor, "rgb(0, 255, 0)");
      assert.equal(first.radius, "20px");
      assert.equal(first.background, "rgba(0, 0, 0, 0)");

      await p.page.evaluate(() => window.__setCursorColor?.("#ff0000"));
      assert.equal((await shapeOf(p.page)).borderColor, "rgb(255, 0, 0)");
      await p.page.reload();
      await waitFor("the page function", () => p.page.evaluate(() => typeof window.__setCursorColor === "function"));
      assert.equal((await shapeOf(p.page)).borderColor, "rgb(255, 0, 0)");
      assert.deepEqual(p.consoleErrors, []);
    } finally {
      await p.page.evaluate(() => localStorage.clear());
      await p.close();
    }
  });

  test("round disc: 48 px at half opacity, centred in 58 px", async () => {
    const p = await h.openPage("cursor-circle-highlight");
    try {
      await waitFor("the page function", () =>
        p.page.evaluate(() => typeof window.__setCursorCircleColor === "function"),
      );
      const disc = await shapeOf(p.page);
      assert.deepEqual(disc.box, [5, 5, 48, 48]);
      assert.equal(disc.background, "rgb(255, 224, 102)");
      assert.equal(disc.opacity, "0.5");
      assert.equal(disc.radius, "50%");
    } finally {
      await p.close();
    }
  });
});

describe("timer toast", () => {
  test("both buttons lie inside the 320 x 160 window and Dismiss asks the shell to hide it", async () => {
    const p = await h.openPage("timer-toast", { hide_timer_toast: null });
    try {
      await p.page.setViewportSize({ width: 320, height: 160 });
      await waitFor("the page to listen", () => p.listening().includes("timer-toast-show"));
      assert.equal(await p.emit("timer-toast-show", null), true);
      await p.page.waitForTimeout(500); // the entry animation
      const card = await p.page.getByTestId("timer-finished-toast").boundingBox();
      assert.ok(card.width <= 300, JSON.stringify(card));
      // The card itself may be a few pixels taller than the window with some fonts.
      for (const id of ["timer-finished-toast-close", "timer-finished-toast-dismiss"]) {
        const b = await p.page.getByTestId(id).boundingBox();
        assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.width <= 320 && b.y + b.height <= 160, `${id} ${JSON.stringify(b)}`);
      }
      await p.page.getByTestId("timer-finished-toast-dismiss").click();
      await waitFor("hide_timer_toast", () => p.callsOf("hide_timer_toast").length === 1);
      assert.deepEqual(p.pageErrors.map(String), []);
      assert.deepEqual(await p.violations(), []);
    } finally {
      await p.close();
    }
  });
});
