import { cpSync, createReadStream, existsSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";

const webDir = path.dirname(fileURLToPath(import.meta.url));
const editorFontsDir = path.join(webDir, "node_modules/@excalidraw/excalidraw/dist/prod/fonts");
const outDir = process.env.INKVEIL_WEB_OUT ? path.resolve(process.env.INKVEIL_WEB_OUT) : path.join(webDir, "dist");

// The editor names most of its fonts only as strings in its script and fetches
// them from EXCALIDRAW_ASSET_PATH + "fonts/", so they are copied as they are.
function editorFonts(): Plugin {
  return {
    name: "inkveil-editor-fonts",
    apply: "build",
    writeBundle(options) {
      if (!existsSync(editorFontsDir)) {
        this.error(`editor fonts not found at ${editorFontsDir}`);
      }
      cpSync(editorFontsDir, path.join(options.dir ?? outDir, "fonts"), { recursive: true });
    },
  };
}

function editorFontsDevServer(): Plugin {
  return {
    name: "inkveil-editor-fonts-dev",
    apply: "serve",
    configureServer(server) {
      server.middlewares.use("/fonts", (req, res, next) => {
        const relative = decodeURIComponent((req.url ?? "").split("?")[0]);
        const file = path.join(editorFontsDir, relative);
        if (!file.startsWith(editorFontsDir + path.sep) || !existsSync(file) || !statSync(file).isFile()) {
          next();
          return;
        }
        res.setHeader("Content-Type", "font/woff2");
        createReadStream(file).pipe(res);
      });
    },
  };
}

const overlayPage = path.join(webDir, "workspace/OverlayWorkspace.tsx");
const editorDist = `${path.sep}@excalidraw${path.sep}excalidraw${path.sep}dist${path.sep}`;
const isSubsetEntry = (id: string) =>
  id.includes(editorDist) && /subset-(worker|shared)\.chunk\.js$/.test(id);

export default defineConfig({
  root: webDir,
  base: "/",
  plugins: [react(), tailwindcss(), editorFonts(), editorFontsDevServer()],
  build: {
    outDir,
    emptyOutDir: true,
    // The start page loads the page script and the style sheet, nothing else;
    // a page's chunk asks for the chunks it imports as soon as it is asked for.
    modulePreload: { polyfill: false },
    // The editor alone is well past the default warning size.
    chunkSizeWarningLimit: 8000,
    rollupOptions: {
      output: {
        // The overlay's page by its name (its chunk would otherwise be named
        // after whichever of the editor's modules it holds).
        chunkFileNames: (chunk) =>
          chunk.moduleIds.includes(overlayPage) ? "assets/overlay-[hash].js" : "assets/[name]-[hash].js",
        // The editor starts its font-subsetting worker from the URL of the
        // module that holds the worker code. If that code shared a file with
        // the page script, the worker would load the whole page and crash, so
        // the worker and whatever only it uses get their own file, and the
        // few helpers it shares with the page get another.
        manualChunks(id, { getModuleInfo }) {
          if (!id.includes(editorDist)) return undefined;
          if (!reachesSubset(id, getModuleInfo)) return undefined;
          return reachesOnlySubset(id, getModuleInfo) ? "font-subset" : "font-subset-shared";
        },
      },
    },
  },
  server: {
    host: "127.0.0.1",
  },
});

type ModuleInfoLookup = (id: string) => { importers: readonly string[]; dynamicImporters: readonly string[] } | null;

// Whether a subsetting entry imports this module, directly or through others.
function reachesSubset(id: string, getModuleInfo: ModuleInfoLookup, seen = new Set<string>()): boolean {
  if (isSubsetEntry(id)) return true;
  if (seen.has(id)) return false;
  seen.add(id);
  const info = getModuleInfo(id);
  return !!info && info.importers.some((importer) => reachesSubset(importer, getModuleInfo, seen));
}

// Whether only the subsetting entries need this module (no dynamic import,
// no importer outside their graph).
function reachesOnlySubset(id: string, getModuleInfo: ModuleInfoLookup, seen = new Set<string>()): boolean {
  if (isSubsetEntry(id)) return true;
  if (seen.has(id)) return true;
  seen.add(id);
  const info = getModuleInfo(id);
  if (!info || info.dynamicImporters.length > 0 || info.importers.length === 0) return false;
  return info.importers.every((importer) => reachesOnlySubset(importer, getModuleInfo, seen));
}
