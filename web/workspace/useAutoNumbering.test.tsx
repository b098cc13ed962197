import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { makeCanvas, type FakeCanvas } from "../test/fakeEditor";
import { AutoNumberPill } from "./AutoNumberPill";
import { buildMarker, useAutoNumbering } from "./useAutoNumbering";
import type { ChatRecord, PageRecord } from "./pageBook";
import type { CanvasHandle } from "./store";

vi.mock("@excalidraw/excalidraw", () => import("../test/fakeEditor"));

function page(id: string, nextAutoNumber?: number | null): PageRecord {
  return { id, title: id, timestamp: 0, isPinned: false, elements: [], appState: {}, nextAutoNumber: nextAutoNumber as number };
}

// The hook over a one-chat list, with an updateActivePageData that applies
// the change to the list as the store does. `show` stands for the store's
// next render: another open page or another canvas.
function setup(pages: PageRecord[]) {
  let chats: ChatRecord[] = [{ id: "c", title: "c", timestamp: 0, pages }];
  let excalidrawAPI = makeCanvas() as unknown as CanvasHandle | null;
  let activePageId = pages[0].id;
  const activePage = () => chats[0].pages.find((p) => p.id === activePageId)!;
  const updateActivePageData = vi.fn((change: (p: PageRecord) => PageRecord) => {
    chats = chats.map((chat) => ({
      ...chat,
      pages: chat.pages.map((p) => (p.id === activePageId ? change(p) : p)),
    }));
    hook.rerender();
  });
  const hook = renderHook(() => useAutoNumbering({ excalidrawAPI, activePage: activePage(), updateActivePageData }));
  act(() => hook.result.current.handleToggleAutoNumbering());
  const show = (next: { pageId?: string; canvas?: CanvasHandle | null }) => {
    if (next.pageId !== undefined) activePageId = next.pageId;
    if (next.canvas !== undefined) excalidrawAPI = next.canvas;
    hook.rerender();
  };
  return {
    hook,
    canvas: () => excalidrawAPI as unknown as FakeCanvas,
    show,
    activePage,
    updateActivePageData,
  };
}

function labels(canvas: FakeCanvas): string[] {
  return canvas.elements.filter((e: any) => e.type === "text").map((e: any) => e.text);
}

describe("dropping markers", () => {
  it("centres a marker on the scene point under the pointer", () => {
    const { canvas } = setup([page("p", 1)]);
    Object.assign(canvas().appState, { zoom: { value: 2 }, scrollX: 100, scrollY: 50, offsetLeft: 10, offsetTop: 20 });
    act(() => canvas().pointerUp(210, 120));
    const [shadow, disc, label] = canvas().elements as any[];
    expect(shadow).toMatchObject({
      type: "ellipse", x: -17, y: -17, width: 44, height: 44, backgroundColor: "#1a1a2e",
      strokeColor: "transparent", fillStyle: "solid", roughness: 0, strokeWidth: 0, opacity: 30,
    });
    expect(disc).toMatchObject({
      type: "ellipse", x: -20, y: -20, width: 40, height: 40, backgroundColor: "#8B5CF6",
      strokeColor: "#FFFFFF", fillStyle: "solid", roughness: 0, strokeWidth: 2,
    });
    expect(shadow.groupIds).toEqual(disc.groupIds);
    expect(shadow.groupIds[0]).toMatch(/^marker-group-\d+-\d+$/);
    expect(label).toMatchObject({ text: "1", containerId: disc.id, textAlign: "center", verticalAlign: "middle" });
  });

  it.each([
    [9, 17],
    [10, 13],
    [99, 13],
    [100, 10],
  ])("labels %i in font size %i", (n, size) => {
    const text = buildMarker(0, 0, n).find((e) => e.type === "text");
    expect(text).toMatchObject({ text: String(n), fontSize: size });
  });

  it("counts per page: a new page gives 1 then stores 2, a stored 0 gives 0, a reset gives 1 again", () => {
    const { canvas, activePage, show, hook, updateActivePageData } = setup([page("new", 1), page("zero", 0)]);
    act(() => canvas().pointerUp(5, 5));
    expect(labels(canvas())).toEqual(["1"]);
    expect(activePage()).toMatchObject({ nextAutoNumber: 2, elements: canvas().elements });

    show({ pageId: "zero" });
    act(() => canvas().pointerUp(50, 50));
    expect(labels(canvas())).toEqual(["1", "0"]);
    expect(activePage().nextAutoNumber).toBe(1);

    act(() => hook.result.current.resetAutoNumberingForPage());
    expect(updateActivePageData).toHaveBeenCalledTimes(3);
    act(() => canvas().pointerUp(90, 90));
    expect(labels(canvas())).toEqual(["1", "0", "1"]);
  });

  it("reads a missing or null counter as 1", () => {
    for (const stored of [undefined, null]) {
      const { canvas, activePage } = setup([page("p", stored)]);
      act(() => canvas().pointerUp(5, 5));
      expect(labels(canvas())).toEqual(["1"]);
      expect(activePage().nextAutoNumber).toBe(2);
    }
  });

  it.each([
    ["a drag the editor saw", { drag: { hasOccurred: true } }],
    ["a box selection", { boxSelection: { hasOccurred: true } }],
    ["a release 4 px from the press", { origin: { x: 4, y: 0 } }],
    ["a release 3 px right and 3 px down", { origin: { x: 3, y: 3 } }],
  ])("drops nothing after %s", (_name, state) => {
    const { canvas, updateActivePageData } = setup([page("p", 1)]);
    const press = { origin: { x: 0, y: 0 }, drag: { hasOccurred: false }, boxSelection: { hasOccurred: false }, ...state };
    act(() => canvas().pointerUp(0, 0, press));
    expect(canvas().elements).toEqual([]);
    expect(updateActivePageData).not.toHaveBeenCalled();
  });

  it("counts a release within 3 px (at zoom 2) as a click", () => {
    const { canvas } = setup([page("p", 1)]);
    canvas().appState.zoom = { value: 2 };
    act(() => canvas().pointerUp(0, 0, { origin: { x: 1, y: 1 } }));
    expect(labels(canvas())).toEqual(["1"]);
  });

  it("drops nothing while switched off", () => {
    const { canvas, hook } = setup([page("p", 1)]);
    act(() => hook.result.current.handleToggleAutoNumbering());
    act(() => canvas().pointerUp(5, 5));
    expect(canvas().elements).toEqual([]);
  });
});

describe("the pointer-up subscription", () => {
  it("holds one subscription and ends the old canvas's exactly once on a page switch", () => {
    const { canvas, show, hook } = setup([page("p", 1)]);
    const first = canvas();
    expect(first.subscribers.size).toBe(1);
    const endedBefore = first.unsubscribed;
    const second = makeCanvas();
    show({ canvas: second as unknown as CanvasHandle });
    hook.rerender();
    expect(first.unsubscribed).toBe(endedBefore + 1);
    expect(first.subscribers.size).toBe(0);
    expect(second.subscribers.size).toBe(1);
    hook.unmount();
    expect(second.unsubscribed).toBe(1);
  });

  it("does not subscribe without a canvas", () => {
    const { show, canvas } = setup([page("p", 1)]);
    const old = canvas();
    show({ canvas: null });
    expect(old.subscribers.size).toBe(0);
  });
});

describe("AutoNumberPill", () => {
  let onToggle: () => void;
  let onReset: () => void;
  beforeEach(() => {
    onToggle = vi.fn();
    onReset = vi.fn();
  });

  it("shows the badge only while enabled and names the toggle by what it will do", () => {
    const { rerender } = render(<AutoNumberPill isEnabled={false} nextNumber={4} onToggle={onToggle} onReset={onReset} />);
    expect(screen.getByRole("button", { name: "Enable auto numbering" })).toHaveAttribute("title", "Enable auto numbering");
    expect(screen.queryByText("4")).toBeNull();
    rerender(<AutoNumberPill isEnabled nextNumber={4} onToggle={onToggle} onReset={onReset} />);
    fireEvent.click(screen.getByRole("button", { name: "Disable auto numbering" }));
    fireEvent.click(screen.getByRole("button", { name: "Reset auto numbering to 1" }));
    expect(screen.getByText("4").tagName).toBe("SPAN");
    expect(onToggle).toHaveBeenCalledTimes(1);
    expect(onReset).toHaveBeenCalledTimes(1);
  });
});
