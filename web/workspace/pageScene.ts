import { CaptureUpdateAction, restore } from "@excalidraw/excalidraw";
import type { ExcalidrawInitialDataState } from "@excalidraw/excalidraw/types";
import type { PageRecord } from "./pageBook";
import { restorableView } from "./viewState";

const FREEDRAW_TOOL = { type: "freedraw", customType: null, locked: false, lastActiveTool: null };

// The scene a page opens with: its stored elements and view state, the red
// pen for a page never saved, always a transparent background and a stroke
// width of 1.
export function initialSceneFor(page: PageRecord): ExcalidrawInitialDataState {
  const stored = restorableView(page.appState);
  return {
    elements: page.elements,
    appState: {
      zenModeEnabled: false,
      currentItemStrokeColor: "#ff0000",
      activeTool: FREEDRAW_TOOL,
      ...stored,
      viewBackgroundColor: "transparent",
      currentItemStrokeWidth: 1,
    },
  } as unknown as ExcalidrawInitialDataState;
}

// What opening a page needs of an editor that shows another one.
export interface PageOpener {
  resetScene(): void;
  updateScene(scene: { elements: readonly object[]; appState: object; captureUpdate: unknown }): void;
  history: { clear(): void };
}

// Opens `page` in the editor as a new editor reads its first scene: the same
// repair of the stored data, and nothing of the page before (selection, an
// element being edited, open menus, the undo history) carries over.
export function openPageIn(editor: PageOpener, page: PageRecord): void {
  const scene = restore(initialSceneFor(page) as never, null, null, { repairBindings: true });
  editor.resetScene();
  editor.updateScene({
    elements: scene.elements,
    appState: scene.appState,
    captureUpdate: CaptureUpdateAction.NEVER,
  });
  editor.history.clear();
}
