// The whiteboard editor reads its asset path when it loads, and the policy
// forbids an inline script in index.html, so this module must come first.
import "./assetPath";

import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";

import { windowLabel } from "./bridge";
import { OverlayWorkspace } from "./workspace/OverlayWorkspace";
import { TimerToastPage } from "./timer/TimerToastPage";
import { CursorHighlightPage } from "./highlight/CursorHighlightPage";
import { CircleHighlightPage } from "./highlight/CircleHighlightPage";
import "./styles.css";

const pagesByLabel: ReadonlyArray<readonly [string, ComponentType]> = [
  ["cursor-highlight", CursorHighlightPage],
  ["cursor-circle-highlight", CircleHighlightPage],
  ["timer-toast", TimerToastPage],
];

/** The page a window shows: its label decides, and anything unknown is the overlay. */
export function pageForLabel(label: string): ComponentType {
  for (const [known, page] of pagesByLabel) {
    if (label === known) return page;
  }
  return OverlayWorkspace;
}

const rootElement = document.getElementById("root");
if (rootElement) {
  const Page = pageForLabel(windowLabel());
  createRoot(rootElement).render(
    <StrictMode>
      <Page />
    </StrictMode>,
  );
}
