// A stand-in for the whiteboard module in page tests (jsdom has no canvas):
//   vi.mock("@excalidraw/excalidraw", () => import("../test/fakeEditor"));
// Each mounted <Excalidraw> hands over a FakeCanvas whose scene the test sets
// and whose pointer-up and change subscribers the test can fire.
import { useEffect, useRef } from "react";
import { vi, type Mock } from "vitest";

type PointerUpHandler = (tool: unknown, press: unknown, event: { clientX: number; clientY: number }) => void;
type ChangeHandler = (elements: readonly object[], appState: Record<string, any>) => void;

export interface FakeCanvas {
  elements: object[];
  appState: Record<string, any>;
  initialData: any;
  getAppState: () => Record<string, any>;
  getSceneElements: () => object[];
  getSceneElementsIncludingDeleted: () => object[];
  updateScene: Mock<(scene: { elements?: readonly object[]; appState?: object; captureUpdate?: string }) => void>;
  resetScene: Mock<() => void>;
  history: { clear: Mock<() => void> };
  /** The scenes it was given to open: the one it was made with, then each one loaded into it after a reset. */
  opened: { elements: object[]; appState: Record<string, any> }[];
  onPointerUp: (handler: PointerUpHandler) => () => void;
  subscribers: Set<PointerUpHandler>;
  unsubscribed: number;
  /** A pointer-up at client (x, y); `press` defaults to a click that started there. */
  pointerUp: (x: number, y: number, press?: object) => void;
  onChange: (handler: ChangeHandler) => () => void;
  /** Lays a change over the scene and view, then reports it as the editor does after a render. */
  change: (scene: { elements?: object[]; appState?: Record<string, any> }) => void;
}

export const editor = {
  mounts: [] as FakeCanvas[],
  // Like the real editor, a new one reports a change once it has read its
  // first scene; a test that needs the moment before sets this.
  holdFirstReport: false,
  latest(): FakeCanvas {
    const canvas = editor.mounts[editor.mounts.length - 1];
    if (!canvas) throw new Error("fake editor: nothing mounted");
    return canvas;
  },
  reset() {
    editor.mounts.length = 0;
    editor.holdFirstReport = false;
  },
};

export function makeCanvas(initialData: any = {}): FakeCanvas {
  const changeSubscribers = new Set<ChangeHandler>();
  let wasReset = false;
  const canvas: FakeCanvas = {
    elements: [...(initialData?.elements ?? [])],
    appState: {
      zoom: { value: 1 },
      scrollX: 0,
      scrollY: 0,
      offsetLeft: 0,
      offsetTop: 0,
      activeTool: { type: "freedraw", customType: null },
      collaborators: new Map(),
      ...(initialData?.appState ?? {}),
    },
    initialData,
    getAppState: () => canvas.appState,
    getSceneElements: () => canvas.elements,
    getSceneElementsIncludingDeleted: () => canvas.elements,
    updateScene: vi.fn((scene: { elements?: readonly object[]; appState?: object }) => {
      if (scene.elements) canvas.elements = [...scene.elements];
      if (scene.appState) canvas.appState = { ...canvas.appState, ...scene.appState };
      if (wasReset) canvas.opened.push({ elements: canvas.elements, appState: { ...scene.appState } });
      wasReset = false;
    }),
    resetScene: vi.fn(() => {
      canvas.elements = [];
      canvas.appState = { ...canvas.appState, selectedElementIds: {} };
      wasReset = true;
    }),
    history: { clear: vi.fn() },
    opened: [{ elements: [...(initialData?.elements ?? [])], appState: { ...(initialData?.appState ?? {}) } }],
    subscribers: new Set(),
    unsubscribed: 0,
    onChange: (handler) => {
      changeSubscribers.add(handler);
      return () => changeSubscribers.delete(handler);
    },
    change: ({ elements, appState }) => {
      if (elements) canvas.elements = elements;
      if (appState) canvas.appState = { ...canvas.appState, ...appState };
      for (const handler of [...changeSubscribers]) handler(canvas.elements, canvas.appState);
    },
    onPointerUp: (handler) => {
      canvas.subscribers.add(handler);
      return () => {
        if (canvas.subscribers.delete(handler)) canvas.unsubscribed += 1;
      };
    },
    pointerUp: (x, y, press) => {
      const view = canvas.appState;
      const origin = {
        x: (x - view.offsetLeft) / view.zoom.value - view.scrollX,
        y: (y - view.offsetTop) / view.zoom.value - view.scrollY,
      };
      const state = press ?? { origin, drag: { hasOccurred: false }, boxSelection: { hasOccurred: false } };
      for (const handler of [...canvas.subscribers]) handler(view.activeTool, state, { clientX: x, clientY: y });
    },
  };
  return canvas;
}

export function Excalidraw(props: { excalidrawAPI?: (api: FakeCanvas) => void; initialData?: any }) {
  const canvas = useRef<FakeCanvas | null>(null);
  if (!canvas.current) {
    canvas.current = makeCanvas(props.initialData);
    editor.mounts.push(canvas.current);
    // The real editor hands its handle over while it is first rendered.
    props.excalidrawAPI?.(canvas.current);
  }
  useEffect(() => {
    if (!editor.holdFirstReport) canvas.current?.change({});
  }, []);
  return <div data-testid="fake-editor" />;
}

// Like the real converter: fresh ids, and a label becomes a bound text.
export function convertToExcalidrawElements(skeletons: any[]) {
  const out: any[] = [];
  for (const { label, ...shape } of skeletons) {
    const id = `el-${Math.random().toString(36).slice(2)}`;
    out.push({ ...shape, id, boundElements: label ? [{ type: "text", id: `${id}-text` }] : null });
    if (label) {
      out.push({
        type: "text",
        id: `${id}-text`,
        containerId: id,
        groupIds: [],
        strokeColor: label.strokeColor ?? shape.strokeColor,
        ...label,
      });
    }
  }
  return out;
}

// The restore functions pass their input through: the editor's own repair
// is checked in the browser tests.
export const restoreElements = (elements: readonly object[] | null) => (elements ?? []).map((e) => ({ ...e }));
export const restoreAppState = (appState: object | null) => ({ ...appState });
export const restore = (data: { elements?: readonly object[] | null; appState?: object | null } | null) => ({
  elements: restoreElements(data?.elements ?? null),
  appState: restoreAppState(data?.appState ?? null),
  files: {},
});
export const CaptureUpdateAction = { IMMEDIATELY: "IMMEDIATELY", NEVER: "NEVER", EVENTUALLY: "EVENTUALLY" } as const;
export const getSceneVersion = (elements: readonly { version?: number }[]) =>
  elements.reduce((sum, e) => sum + (e.version ?? 0), 0);
