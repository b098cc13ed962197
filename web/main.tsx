// The whiteboard editor reads its asset path when it loads, and the policy
// forbids an inline script in index.html, so this module must come first.
import "./assetPath";

import type { ComponentType } from "react";

import { windowLabel } from "./bridge";
import "./styles.css";

type PageLoader = () => Promise<ComponentType>;

// Each page is a chunk of its own: a window fetches and compiles only the page
// it shows, and only the overlay's carries the editor.
const pagesByLabel: ReadonlyArray<readonly [string, PageLoader]> = [
  ["cursor-highlight", () => import("./highlight/CursorHighlightPage").then((m) => m.CursorHighlightPage)],
  ["cursor-circle-highlight", () => import("./highlight/CircleHighlightPage").then((m) => m.CircleHighlightPage)],
  ["timer-toast", () => import("./timer/TimerToastPage").then((m) => m.TimerToastPage)],
];
const overlayPage: PageLoader = () => import("./workspace/OverlayWorkspace").then((m) => m.OverlayWorkspace);

/** The page a window shows: its label decides, and anything unknown is the overlay. */
export function pageForLabel(label: string): PageLoader {
  for (const [known, page] of pagesByLabel) {
    if (label === known) return page;
  }
  return overlayPage;
}

const rootElement = document.getElementById("root");
if (rootElement) {
  // The page and the UI library are asked for together, so the large page
  // chunk does not wait for the small script that renders it.
  const loadPage = pageForLabel(windowLabel());
  void Promise.all([import("./mountPage"), loadPage()]).then(([{ mountPage }, Page]) => {
    // Start-up milestones for the benchmark (the Performance API's own marks).
    performance.mark("inkveil:page-loaded");
    mountPage(rootElement, Page);
  });
}
