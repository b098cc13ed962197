import { useCallback, useEffect, useState } from "react";
import { convertToExcalidrawElements } from "@excalidraw/excalidraw";
import type { ExcalidrawElementSkeleton } from "@excalidraw/excalidraw/data/transform";
import type { PageRecord, SceneElement } from "./pageBook";
import type { CanvasHandle } from "./store";

// A press that moved further than this (in CSS pixels) was a drag, not a click.
const CLICK_SLOP_PX = 3;

// Only what the marker reads of the pointer-down state.
interface PressState {
  origin: { x: number; y: number };
  drag?: { hasOccurred?: boolean };
  boxSelection?: { hasOccurred?: boolean };
}

interface ViewGeometry {
  zoom: { value: number };
  scrollX: number;
  scrollY: number;
  offsetLeft: number;
  offsetTop: number;
}

type PointerUpHandler = (activeTool: unknown, press: PressState, event: PointerEvent) => void;

interface MarkerCanvas extends CanvasHandle {
  getAppState(): ViewGeometry;
  onPointerUp?: (handler: PointerUpHandler) => () => void;
}

let markerSequence = 0;

export function markerFontSize(label: string): number {
  if (label.length <= 1) return 17;
  if (label.length === 2) return 13;
  return 10;
}

// Shadow, disc and the disc's number, centred on the scene point (x, y).
export function buildMarker(x: number, y: number, n: number): readonly SceneElement[] {
  const groupId = `marker-group-${Date.now()}-${markerSequence++}`;
  const text = String(n);
  const skeletons: ExcalidrawElementSkeleton[] = [
    {
      type: "ellipse",
      x: x - 17,
      y: y - 17,
      width: 44,
      height: 44,
      backgroundColor: "#1a1a2e",
      strokeColor: "transparent",
      fillStyle: "solid",
      roughness: 0,
      strokeWidth: 0,
      opacity: 30,
      groupIds: [groupId],
    },
    {
      type: "ellipse",
      x: x - 20,
      y: y - 20,
      width: 40,
      height: 40,
      backgroundColor: "#8B5CF6",
      strokeColor: "#FFFFFF",
      fillStyle: "solid",
      roughness: 0,
      strokeWidth: 2,
      groupIds: [groupId],
      label: { text, fontSize: markerFontSize(text), textAlign: "center", verticalAlign: "middle" },
    },
  ];
  return convertToExcalidrawElements(skeletons) as unknown as readonly SceneElement[];
}

export function toScenePoint(clientX: number, clientY: number, view: ViewGeometry) {
  return {
    x: (clientX - view.offsetLeft) / view.zoom.value - view.scrollX,
    y: (clientY - view.offsetTop) / view.zoom.value - view.scrollY,
  };
}

// The editor does not flag every drag (strokes, new shapes and box selections
// end without drag.hasOccurred), so distance from the press decides too.
function wasDrag(press: PressState, scenePoint: { x: number; y: number }, zoom: number): boolean {
  if (press.drag?.hasOccurred || press.boxSelection?.hasOccurred) return true;
  const dx = (scenePoint.x - press.origin.x) * zoom;
  const dy = (scenePoint.y - press.origin.y) * zoom;
  return Math.hypot(dx, dy) > CLICK_SLOP_PX;
}

export interface AutoNumberingOptions {
  excalidrawAPI: CanvasHandle | null;
  activePage: PageRecord | null;
  updateActivePageData: (change: (page: PageRecord) => PageRecord) => void;
}

export function useAutoNumbering({ excalidrawAPI, activePage, updateActivePageData }: AutoNumberingOptions) {
  const [isAutoNumberingEnabled, setEnabled] = useState(false);

  const handleToggleAutoNumbering = useCallback(() => setEnabled((on) => !on), []);

  const resetAutoNumberingForPage = useCallback(
    () => updateActivePageData((page) => ({ ...page, nextAutoNumber: 1 })),
    [updateActivePageData],
  );

  useEffect(() => {
    const api = excalidrawAPI as MarkerCanvas | null;
    if (!api || typeof api.onPointerUp !== "function") return;
    return api.onPointerUp((_tool, press, event) => {
      if (!isAutoNumberingEnabled || !activePage) return;
      const view = api.getAppState();
      const point = toScenePoint(event.clientX, event.clientY, view);
      if (press && wasDrag(press, point, view.zoom.value)) return;
      const n = activePage.nextAutoNumber ?? 1;
      const elements = [...(api.getSceneElements() as readonly SceneElement[]), ...buildMarker(point.x, point.y, n)];
      api.updateScene({ elements });
      updateActivePageData((current) => ({ ...current, elements, nextAutoNumber: (current.nextAutoNumber ?? 1) + 1 }));
    });
  }, [excalidrawAPI, isAutoNumberingEnabled, activePage, updateActivePageData]);

  return { isAutoNumberingEnabled, handleToggleAutoNumbering, resetAutoNumberingForPage };
}
