import { useCallback, useRef, useState } from "react";
import { invoke } from "../bridge";
import type { CanvasHandle } from "./store";

export const TRANSPARENT_MODE_KEY = "transparentMode";

// Black at 0.8 (alpha 204) behind the page while the tint is on.
export function backdropArgs(on: boolean) {
  return { r: 0, g: 0, b: 0, opacity: on ? 0.8 : 0 };
}

// Tool switching needs a little more of the canvas than the store does.
interface ToolCanvas extends CanvasHandle {
  getAppState(): { activeTool?: object };
  updateScene(scene: { elements?: readonly object[]; appState?: object }): void;
}

async function call(cmd: string, args: Record<string, unknown> | undefined, failure: string): Promise<void> {
  try {
    await invoke(cmd, args);
  } catch (error) {
    console.error(failure, error);
  }
}

export function useWindowActions(excalidrawAPI: CanvasHandle | null) {
  const [isTransparentMode, setFlag] = useState(false);
  // Read by the once-registered key listener, so it must never be stale.
  const flagRef = useRef(false);

  const setIsTransparentMode = useCallback((on: boolean) => {
    flagRef.current = on;
    setFlag(on);
  }, []);

  const toggleWindowVisibility = useCallback(
    () => call("toggle_window_visibility", undefined, "Failed to toggle window visibility:"),
    [],
  );

  const toggleTransparentMode = useCallback(async () => {
    const on = !flagRef.current;
    setIsTransparentMode(on);
    try {
      localStorage.setItem(TRANSPARENT_MODE_KEY, on ? "true" : "false");
    } catch (error) {
      console.error("Failed to save transparent mode:", error);
    }
    await call(
      "set_window_opacity",
      backdropArgs(on),
      on ? "Failed to set transparent mode:" : "Failed to disable transparent mode:",
    );
  }, [setIsTransparentMode]);

  const setActiveTool = useCallback(
    (type: string) => {
      const api = excalidrawAPI as ToolCanvas | null;
      if (!api) return;
      const current = api.getAppState().activeTool ?? {};
      api.updateScene({ appState: { activeTool: { ...current, type, customType: null } } });
    },
    [excalidrawAPI],
  );

  const toggleCursorHighlight = useCallback(
    () => call("toggle_cursor_highlight", undefined, "Failed to toggle cursor highlight:"),
    [],
  );
  const setCursorHighlightColor = useCallback(
    (color: string) => call("set_cursor_highlight_color", { color }, "Failed to set cursor highlight color:"),
    [],
  );
  const toggleCursorCircleHighlight = useCallback(
    () => call("toggle_cursor_circle_highlight", undefined, "Failed to toggle cursor circle highlight:"),
    [],
  );
  const setCursorCircleHighlightColor = useCallback(
    (color: string) =>
      call("set_cursor_circle_highlight_color", { color }, "Failed to set cursor circle highlight color:"),
    [],
  );

  return {
    isTransparentMode,
    setIsTransparentMode,
    toggleWindowVisibility,
    toggleTransparentMode,
    setActiveTool,
    toggleCursorHighlight,
    setCursorHighlightColor,
    toggleCursorCircleHighlight,
    setCursorCircleHighlightColor,
  };
}
