import { useEffect, useRef } from "react";
import { getSceneVersion as editorSceneVersion } from "@excalidraw/excalidraw";

export const SAVE_DELAY_MS = 1000;

// The canvas hands out its elements untyped; they are the editor's own.
const getSceneVersion = (elements: readonly object[]) =>
  editorSceneVersion(elements as Parameters<typeof editorSceneVersion>[0]);

type View = { cursorButton?: unknown; newElement?: unknown; multiElement?: unknown };

// What the saver needs of the live canvas (the editor's handle offers it).
export interface ChangingCanvas {
  getAppState(): object;
  getSceneElementsIncludingDeleted(): readonly object[];
  onChange(listener: (elements: readonly object[], appState: object) => void): () => void;
}

// Within a stroke: the pointer is down or an element is still being drawn.
function drawing(view: object): boolean {
  const { cursorButton, newElement, multiElement } = view as View;
  return cursorButton === "down" || !!newElement || !!multiElement;
}

// Saves the page about a second after its scene last changed, so a drawing
// outlives a crash or a kill, but never within a stroke: a save then waits
// for the stroke to end and the same delay after it.
export function useSaveWhileDrawing(canvas: ChangingCanvas | null, save: () => void): void {
  const latestSave = useRef(save);
  latestSave.current = save;

  useEffect(() => {
    if (!canvas) return;
    // Every change of an element raises its version, so the editor's sum of
    // versions changes with any edit, addition or deletion; view-only changes
    // leave it alone.
    let seen = getSceneVersion(canvas.getSceneElementsIncludingDeleted());
    let timer: ReturnType<typeof setTimeout> | undefined;
    let waitingForStroke = false;

    const fire = () => {
      timer = undefined;
      if (drawing(canvas.getAppState())) {
        waitingForStroke = true;
        return;
      }
      latestSave.current();
    };
    const arm = () => {
      waitingForStroke = false;
      clearTimeout(timer);
      timer = setTimeout(fire, SAVE_DELAY_MS);
    };

    const unsubscribe = canvas.onChange((elements, view) => {
      const version = getSceneVersion(elements);
      if (version !== seen) {
        seen = version;
        arm();
      } else if (waitingForStroke && !drawing(view)) {
        arm();
      }
    });
    return () => {
      unsubscribe();
      clearTimeout(timer);
    };
  }, [canvas]);
}
