// The page shell as served by the program: every window's page loads cleanly
// and see-through, under the policy, with the editor's files from the app.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";

import { startHarness, waitFor } from "./harness.mjs";

const LABELS = ["main", "cursor-highlight", "cursor-circle-highlight", "timer-toast"];

// The editor lists a CDN copy after each of its own font files. Chromium
// checks every source of a FontFace against the policy as soon as the face is
// made, so each CDN copy is refused (and reported) although the font itself
// is loaded from the app. Those reports, and only those, are expected here.
const EDITOR_FONT_FALLBACK = /^https:\/\/[^/]+\/@excalidraw\/excalidraw@[^/]+\/dist\/prod\/fonts\//;
const isEditorFontFallback = (v) => v.directive === "font-src" && EDITOR_FONT_FALLBACK.test(v.blocked);
const isEditorFontFallbackMessage = (text) =>
  /^Loading the font '([^']+)' violates/.test(text) && EDITOR_FONT_FALLBACK.test(/'([^']+)'/.exec(text)[1]);

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.stop();
});

async function pageScriptText() {
  const html = await (await fetch(`${h.origin}/`)).text();
  const src = /<script type="module" crossorigin src="(\/assets\/[^"]+\.js)"><\/script>/.exec(html)?.[1];
  assert.ok(src, `no page script in the start page: ${html}`);
  return (await fetch(h.origin + src)).text();
}

// The overlay's page, which the page script imports for the window main only.
async function overlayScriptText() {
  const chunk = /overlay-[\w-]+\.js/.exec(await pageScriptText())?.[0];
  assert.ok(chunk, "the page script names no overlay chunk");
  return (await fetch(`${h.origin}/assets/${chunk}`)).text();
}

describe("start page", () => {
  test("holds only the page script and style sheet, both cross-origin, under the policy", async () => {
    const response = await fetch(`${h.origin}/`);
    const policy = response.headers.get("content-security-policy") ?? "";
    assert.match(policy, /script-src 'self' 'unsafe-eval'/);
    const html = await response.text();
    const loads = [...html.matchAll(/<(script|link)\b[^>]*>/g)].map((m) => m[0]);
    assert.equal(loads.length, 3, loads.join("\n"));
    assert.match(loads[0], /<link rel="icon" type="image\/png" href="\/favicon.png"/);
    assert.match(loads[1], /<script type="module" crossorigin src="\/assets\/[^"]+\.js">/);
    assert.match(loads[2], /<link rel="stylesheet" crossorigin href="\/assets\/[^"]+\.css">/);
    assert.match(html, /<title>Inkveil<\/title>/);
    assert.match(html, /<div id="root"><\/div>/);
  });
});

describe("every window's page", () => {
  for (const label of LABELS) {
    test(`${label}: loads without an error or policy violation and is transparent`, async () => {
      // A shell that accepts every command: this is about loading, not about
      // what the page asks for.
      const p = await h.openPage(label, {}, { fallback: null });
      try {
        // Give effects and lazily loaded modules a moment to run.
        await p.page.waitForTimeout(800);
        assert.deepEqual(p.pageErrors.map(String), []);
        assert.deepEqual(p.consoleErrors.filter((t) => !isEditorFontFallbackMessage(t)), []);
        assert.deepEqual((await p.violations()).filter((v) => !isEditorFontFallback(v)), []);
        assert.equal(await p.badPosts(), 0);
        const backgrounds = await p.page.evaluate(() =>
          ["html", "body", "#root"].map((sel) => {
            const s = getComputedStyle(document.querySelector(sel));
            return [sel, s.backgroundColor, s.backgroundImage, s.margin, s.overflow];
          }),
        );
        for (const [sel, colour, image, margin, overflow] of backgrounds) {
          assert.equal(colour, "rgba(0, 0, 0, 0)", `${sel} background`);
          assert.equal(image, "none", `${sel} background image`);
          assert.equal(margin, "0px", `${sel} margin`);
          assert.equal(overflow, "hidden", `${sel} overflow`);
        }
      } finally {
        await p.close();
      }
    });
  }

  test("each loads only its own page: the editor, its sheets and fonts only in main", async () => {
    // What the window's page fetched, from the page's own resource timing.
    const loaded = (p) =>
      p.page.evaluate(() => {
        const files = [performance.getEntriesByType("navigation")[0], ...performance.getEntriesByType("resource")];
        return {
          codeBytes: files.filter((f) => /\.(js|css)$/.test(f.name)).reduce((sum, f) => sum + f.decodedBodySize, 0),
          fonts: files.filter((f) => new URL(f.name).pathname.startsWith("/fonts/")).length,
        };
      });
    for (const label of LABELS) {
      const p = await h.openPage(label, {}, { fallback: null });
      try {
        if (label === "main") {
          await p.page.waitForSelector(".excalidraw canvas", { timeout: 20_000 });
          const { codeBytes } = await loaded(p);
          assert.ok(codeBytes > 1_000_000, `${label}: ${codeBytes} bytes of script and style`);
        } else {
          await p.page.waitForFunction(() => document.getElementById("root").childElementCount > 0);
          const { codeBytes, fonts } = await loaded(p);
          assert.ok(codeBytes < 300_000, `${label}: ${codeBytes} bytes of script and style`);
          assert.equal(fonts, 0, label);
        }
      } finally {
        await p.close();
      }
    }
  });

  test("the colour tokens are declared on the root", async () => {
    const p = await h.openPage("timer-toast");
    try {
      const tokens = await p.page.evaluate(() => {
        const s = getComputedStyle(document.documentElement);
        return ["--primary", "--border", "--radius"].map((t) => s.getPropertyValue(t).trim());
      });
      assert.deepEqual(tokens, ["oklch(48.6% .18 270)", "oklch(92.2% 0 0)", ".5rem"]);
    } finally {
      await p.close();
    }
  });
});

describe("the style sheet", () => {
  // Rule texts of a source sheet as this browser writes them, to recognise
  // its rules in the built sheet.
  const WEB = new URL("../..", import.meta.url);
  const source = (file) => readFileSync(new URL(file, WEB), "utf8");
  const ruleTexts = (page, text) =>
    page.evaluate((css) => {
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(css);
      const texts = [];
      const walk = (rules) => {
        for (const r of rules) {
          if (r.selectorText) texts.push(r.selectorText);
          if (r.cssRules) walk(r.cssRules);
        }
      };
      walk(sheet.cssRules);
      return texts;
    }, text);

  // Each top-level rule of the served sheets, in document order: its kind and
  // the selectors in it. The shell's sheet is the first; the rest come with
  // the page's chunk.
  const sheetRules = (page, which) =>
    page.evaluate((which) => {
      const served = [...document.styleSheets].filter((s) => s.href?.includes("/assets/"));
      const sheets = which === "shell" ? served.slice(0, 1) : served.slice(1);
      if (!sheets.length) return null;
      const selectors = (r) => [r.selectorText, ...[...(r.cssRules ?? [])].flatMap(selectors)].filter(Boolean);
      const props = (r) => [...(r.style ?? []), ...[...(r.cssRules ?? [])].flatMap(props)];
      return sheets.flatMap((sheet) =>
        [...sheet.cssRules].map((r) => ({ kind: r.constructor.name, selectors: selectors(r), props: props(r) })),
      );
    }, which);
  // Style modules' classes are renamed "_<name>_<hash>_<line>".
  const moduleClass = /\._[A-Za-z]\w*_[0-9a-z]{5}_\d+/;
  const assertOrder = (kinds, order) => {
    const span = (k) => [kinds.indexOf(k), kinds.lastIndexOf(k)];
    for (const k of order) assert.ok(kinds.includes(k), `no ${k} rule in the sheet`);
    for (let i = 1; i < order.length; i++) {
      const last = span(order[i - 1])[1];
      const first = span(order[i])[0];
      assert.ok(last < first, `the last ${order[i - 1]} rule (${last}) comes after the first ${order[i]} rule (${first})`);
    }
  };

  test("every page's sheet holds the framework's layers, then the program's rules, and the body rule last", async () => {
    const p = await h.openPage("timer-toast");
    try {
      const own = new Set(await ruleTexts(p.page, source("styles.css")));
      const rules = await sheetRules(p.page, "shell");
      assert.ok(rules, "no shell sheet");
      const kinds = rules.map(({ kind, selectors }) =>
        kind === "CSSLayerStatementRule" || kind === "CSSLayerBlockRule" ? "framework"
        : selectors.some((t) => own.has(t)) ? "program" : null);
      assertOrder(kinds, ["framework", "program"]);
      // Property registrations may follow; they style nothing.
      const last = rules.filter((r) => r.kind === "CSSStyleRule").at(-1);
      assert.deepEqual(last.selectors, ["body"]);
    } finally {
      await p.close();
    }
  });

  test("the overlay's own sheet holds the editor's and the tour's sheets, then the program's rules, and leaves the page-wide rules alone", async () => {
    const p = await h.openPage("main");
    try {
      const { page } = p;
      const editor = new Set(await ruleTexts(page, source("node_modules/@excalidraw/excalidraw/dist/prod/index.css")));
      const tour = new Set(await ruleTexts(page, source("node_modules/driver.js/dist/driver.css")));
      const own = new Set(
        (await Promise.all(["workspace/styles.css", "chrome/styles.css"].map((f) => ruleTexts(page, source(f))))).flat(),
      );
      const rules = await waitFor("the overlay's sheet", () => sheetRules(page, "page"));
      const mine = (list, set) => list.some((t) => set.has(t) && ![editor, tour, own].some((o) => o !== set && o.has(t)));
      const kinds = rules.map(({ selectors }) =>
        mine(selectors, editor) ? "editor"
        : mine(selectors, tour) ? "tour"
        : mine(selectors, own) || selectors.some((t) => moduleClass.test(t)) ? "program" : null);
      assertOrder(kinds, ["editor", "tour", "program"]);
      // It loads after the shell's sheet: a rule of its own giving the page-wide
      // elements a background, margin or overflow would undo the see-through sheet.
      const pageWide = rules.filter(
        (r) =>
          r.selectors.some((t) => /(^|[\s,>+~])(html|body|#root)([\s,>+~:]|$)/.test(t)) &&
          r.props.some((p) => /^(background|margin|overflow)/.test(p)),
      );
      assert.deepEqual(pageWide, []);
    } finally {
      await p.close();
    }
  });
});

describe("the shared button's styles", () => {
  test("an icon inside is 16 px square unless it carries a size class of its own", async () => {
    const p = await h.openPage("timer-toast");
    try {
      const sizes = await p.page.evaluate(() => {
        const button = document.createElement("button");
        // The base classes of Button that concern icons and its default size.
        button.className = "inline-flex items-center gap-2 [&_svg]:pointer-events-none [&_svg:not([class*='size-'])]:size-4 h-9 px-4 py-2";
        button.innerHTML =
          '<svg viewBox="0 0 24 24"></svg><svg class="size-6" viewBox="0 0 24 24"></svg><svg class="lucide" width="40" height="40"></svg>';
        document.body.appendChild(button);
        const out = [...button.querySelectorAll("svg")].map((svg) => {
          const r = svg.getBoundingClientRect();
          return [r.width, r.height, getComputedStyle(svg).pointerEvents];
        });
        out.push(button.getBoundingClientRect().height);
        button.remove();
        return out;
      });
      assert.deepEqual(sizes, [[16, 16, "none"], [24, 24, "none"], [16, 16, "none"], 36]);
    } finally {
      await p.close();
    }
  });
});

describe("the policy", () => {
  test("refuses an inline script but lets code be built at run time", async () => {
    const p = await h.openPage("timer-toast");
    try {
      const outcome = await p.page.evaluate(async () => {
        const script = document.createElement("script");
        script.textContent = "window.__inlineRan = true;";
        document.body.appendChild(script);
        await new Promise((r) => setTimeout(r, 100));
        return {
          inlineRan: window.__inlineRan === true,
          built: new Function("a", "b", "return a * b")(6, 7),
          evaluated: (0, eval)("20 + 22"),
        };
      });
      assert.deepEqual(outcome, { inlineRan: false, built: 42, evaluated: 42 });
      const violations = await waitFor("the violation report", async () => {
        const v = await p.violations();
        return v.length ? v : null;
      });
      assert.match(violations[0].directive, /^script-src/);
    } finally {
      await p.close();
    }
  });

  test("refuses a fetch to another origin", async () => {
    const p = await h.openPage("timer-toast");
    try {
      const other = h.origin.replace("127.0.0.1", "localhost");
      const result = await p.page.evaluate((url) => fetch(url).then(() => "fetched", (e) => e.name), `${other}/`);
      assert.equal(result, "TypeError");
      const violations = await p.violations();
      assert.ok(violations.some((v) => v.directive === "connect-src"), JSON.stringify(violations));
    } finally {
      await p.close();
    }
  });
});

describe("the whiteboard editor's files", () => {
  test("its fonts come from the app's own /fonts/ folder, never from another host", async () => {
    const p = await h.openPage("main", {}, { fallback: null });
    try {
      // The editor registers its faces when its module runs.
      await p.page.waitForSelector(".excalidraw canvas", { timeout: 20_000 });
      const loaded = await p.page.evaluate(async () => (await document.fonts.load("20px Excalifont", "Hello")).length);
      assert.ok(loaded > 0, "no Excalifont face loaded");
      const ownFonts = await waitFor("a font from the app", () => {
        const fonts = p.responses.filter((r) => r.url.startsWith(`${h.origin}/fonts/Excalifont/`) && r.status === 200);
        return fonts.length ? fonts : null;
      });
      assert.ok(ownFonts.length > 0);
      const foreign = p.responses.filter((r) => !r.url.startsWith(h.origin) && !/^(data|blob):/.test(r.url));
      assert.deepEqual(foreign, []);
      assert.deepEqual((await p.violations()).filter((v) => !isEditorFontFallback(v)), []);
    } finally {
      await p.close();
    }
  });

  test("its font-subsetting worker runs from its own file", async () => {
    const script = await overlayScriptText();
    const chunk = /font-subset-(?!shared)[\w-]+\.js/.exec(script)?.[0];
    assert.ok(chunk, "the page script names no font-subsetting chunk");
    const font = /Excalifont-Regular-[0-9a-f]+\.woff2/.exec(script)?.[0];
    assert.ok(font, "the page script names no Excalifont file");

    const p = await h.openPage("timer-toast");
    try {
      const size = await p.page.evaluate(
        async ([chunkUrl, fontUrl]) => {
          const data = await (await fetch(fontUrl)).arrayBuffer();
          const worker = new Worker(chunkUrl, { type: "module" });
          try {
            return await new Promise((resolve, reject) => {
              worker.onmessage = (e) => resolve(e.data.byteLength);
              worker.onerror = (e) => reject(new Error(`worker failed: ${e.message}`));
              setTimeout(() => reject(new Error("worker did not answer")), 15_000);
              worker.postMessage({ command: "SUBSET", arrayBuffer: data, codePoints: [72, 105] }, [data]);
            });
          } finally {
            worker.terminate();
          }
        },
        [`/assets/${chunk}`, `/fonts/Excalifont/${font}`],
      );
      assert.ok(size > 0, `subset font of ${size} bytes`);
    } finally {
      await p.close();
    }
  });
});
