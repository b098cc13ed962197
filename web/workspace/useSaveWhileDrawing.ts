import { useEffect, useRef } from "react";

export const SAVE_DELAY_MS = 1000;

type Element = { version?: unknown };
type View = { cursorButton?: unknown; newElement?: unknown; multiElement?: unknown };

// What the saver needs of the live canvas (the editor's handle offers it).
export interface ChangingCanvas {
  getAppState(): object;
  getSceneElementsIncludingDeleted(): readonly object[];
  onChange(listener: (elements: readonly object[], appState: object) => void): () => void;
}

// Every change of an element raises its version, so the sum changes with
// any edit, addition or deletion; view-only changes leave it alone.
function sceneVersion(elements: readonly object[]): number {
  let sum = 0;
  for (const element of elements) sum += Number((element as Element).version) || 0;
  return sum;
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
    let seen = sceneVersion(canvas.getSceneElementsIncludingDeleted());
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
      const version = sceneVersion(elements);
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
