import { restoreAppState } from "@excalidraw/excalidraw";

// What a page's stored view state may bring back when the page opens: where
// the view was and how the next element is drawn. Dialogs, toasts, popups,
// an open editor sidebar, an element being edited, selections and window
// measurements are moments of the last session, never restored.
const VIEW_KEYS = [
  "scrollX",
  "scrollY",
  "zoom",
  "activeTool",
  "currentItemStrokeColor",
  "currentItemBackgroundColor",
  "currentItemFillStyle",
  "currentItemStrokeWidth",
  "currentItemStrokeStyle",
  "currentItemRoughness",
  "currentItemOpacity",
  "currentItemFontFamily",
  "currentItemFontSize",
  "currentItemTextAlign",
  "currentItemStartArrowhead",
  "currentItemEndArrowhead",
  "currentItemRoundness",
  "currentItemArrowType",
] as const;

// A stored value is kept when it has the type of the editor's own default
// (or fills a key whose default is empty); the editor's restore normalises
// the tool and the zoom.
export function restorableView(stored: Record<string, unknown>): Record<string, unknown> {
  const picked: Record<string, unknown> = {};
  for (const key of VIEW_KEYS) if (key in stored) picked[key] = stored[key];
  const restored = restoreAppState(picked as never, null) as unknown as Record<string, unknown>;
  const defaults = restoreAppState({} as never, null) as unknown as Record<string, unknown>;
  const view: Record<string, unknown> = {};
  for (const key of Object.keys(picked)) {
    const value = restored[key];
    const fallback = defaults[key];
    const fits =
      fallback === undefined ||
      (fallback === null ? value === null || typeof value === "string" : typeof value === typeof fallback && value !== null);
    if (fits) view[key] = value;
  }
  return view;
}
