// @vitest-environment jsdom
import "@testing-library/jest-dom/vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { OverlayCommandPalette, type OverlayCommandPaletteProps } from "./OverlayCommandPalette";

beforeAll(() => {
  // jsdom has no layout: cmdk measures its list and scrolls the selection.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  Element.prototype.scrollIntoView ??= function () {};
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

type Handlers = Omit<OverlayCommandPaletteProps, "open" | "sidebarOpen" | "showProperties" | "isTransparentMode" | "isAutoNumberingEnabled">;

function renderPalette(flags: Partial<OverlayCommandPaletteProps> = {}) {
  const handlers: Handlers = {
    onOpenChange: vi.fn(),
    onNewChat: vi.fn(),
    onNewPage: vi.fn(),
    onClearCanvas: vi.fn(),
    onHideWindow: vi.fn(),
    onToggleTransparency: vi.fn(),
    onToggleSidebar: vi.fn(),
    onToggleProperties: vi.fn(),
    onShowShortcuts: vi.fn(),
    onToggleAutoNumbering: vi.fn(),
    onResetAutoNumbering: vi.fn(),
    onSetTool: vi.fn(),
    onToggleCursorHighlight: vi.fn(),
    onToggleCursorCircleHighlight: vi.fn(),
    onSetCursorHighlightColor: vi.fn(),
    onSetCursorCircleHighlightColor: vi.fn(),
  };
  const props: OverlayCommandPaletteProps = {
    open: true,
    sidebarOpen: false,
    showProperties: false,
    isTransparentMode: false,
    isAutoNumberingEnabled: false,
    ...handlers,
    ...flags,
  };
  const utils = render(<OverlayCommandPalette {...props} />);
  return { ...utils, props, handlers };
}

const visibleLabels = () => screen.queryAllByRole("option").map((o) => o.firstElementChild!.textContent);
const visibleHeadings = () =>
  Array.from(document.querySelectorAll("[cmdk-group]:not([hidden]) [cmdk-group-heading]")).map((h) => h.textContent);
const search = (text: string) => fireEvent.change(screen.getByPlaceholderText("Type a command..."), { target: { value: text } });
const option = (label: string) => screen.getAllByRole("option").find((o) => o.firstElementChild!.textContent === label)!;

const ALL_LABELS_OFF = [
  "New chat", "New page", "Hide window", "Enable transparency", "Clear canvas", "Enable auto numbering",
  "Reset auto numbering", "Open sidebar", "Show properties panel", "Show keyboard shortcuts",
  "Tool: Selection", "Tool: Rectangle", "Tool: Draw", "Tool: Text", "Tool: Eraser", "Tool: Arrow", "Tool: Line",
  "Tool: Ellipse", "Tool: Diamond", "Tool: Image", "Cursor highlight: Toggle", "Cursor color: Green",
  "Cursor color: Yellow", "Cursor color: Red", "Circle highlight: Toggle", "Circle color: Green",
  "Circle color: Yellow", "Circle color: Red",
];

describe("entries", () => {
  it("lists the 28 entries in their groups and order, the first one selected", () => {
    renderPalette();
    expect(screen.getByRole("dialog", { name: "Inkveil command palette" })).toBeInTheDocument();
    expect(visibleLabels()).toEqual(ALL_LABELS_OFF);
    expect(visibleHeadings()).toEqual(["Actions", "View", "Tools"]);
    expect(screen.getAllByRole("option")[0]).toHaveAttribute("data-selected", "true");
    expect(screen.getByPlaceholderText("Type a command...")).toHaveFocus();
  });

  it("follows the host's four flags in its labels", () => {
    renderPalette({ sidebarOpen: true, showProperties: true, isTransparentMode: true, isAutoNumberingEnabled: true });
    const labels = visibleLabels();
    expect(labels).toEqual(
      expect.arrayContaining(["Disable transparency", "Disable auto numbering", "Close sidebar", "Hide properties panel"]),
    );
    expect(labels).not.toContain("Open sidebar");
  });

  it("shows the editor's own keys for its tools", () => {
    renderPalette();
    const key = (label: string) => within(option(label)).queryByText((_, el) => el?.tagName === "KBD")?.textContent;
    expect(
      Object.fromEntries(["Selection", "Rectangle", "Draw", "Text", "Eraser", "Arrow", "Line", "Ellipse", "Diamond", "Image"]
        .map((tool) => [tool, key(`Tool: ${tool}`)])),
    ).toEqual({ Selection: "V", Rectangle: "R", Draw: "P", Text: "T", Eraser: "E", Arrow: "A", Line: "L", Ellipse: "O", Diamond: "D", Image: "9" });
  });
});

describe("search", () => {
  it('shows "No commands found." and no group for "zzz"', () => {
    renderPalette();
    search("zzz");
    expect(screen.getByText("No commands found.")).toBeInTheDocument();
    expect(screen.queryAllByRole("option")).toHaveLength(0);
    expect(visibleHeadings()).toEqual([]);
  });

  it.each([
    ["spotlight", ["Cursor highlight: Toggle", "Circle highlight: Toggle"]],
    ["rhombus", ["Tool: Diamond"]],
  ])("%s finds its entries through their keywords", (text, labels) => {
    renderPalette();
    search(text);
    expect([...visibleLabels()].sort()).toEqual([...labels].sort());
    expect(visibleHeadings()).toEqual(["Tools"]);
  });

  it("finds the entries whose key text holds Ctrl", () => {
    renderPalette();
    search("ctrl");
    expect(visibleLabels()).toEqual(
      expect.arrayContaining(["Hide window", "Enable transparency", "Clear canvas", "Show keyboard shortcuts", "Cursor highlight: Toggle"]),
    );
    expect(visibleLabels()).not.toContain("New chat");
  });
});

describe("running", () => {
  it('"Tool: Draw" selects the free-draw tool, then closes', () => {
    const { handlers } = renderPalette();
    search("Tool: Draw");
    fireEvent.keyDown(screen.getByPlaceholderText("Type a command..."), { key: "Enter" });
    expect(handlers.onSetTool).toHaveBeenCalledWith("freedraw");
    expect(handlers.onOpenChange).toHaveBeenCalledWith(false);
    expect(vi.mocked(handlers.onSetTool).mock.invocationCallOrder[0]).toBeLessThan(
      vi.mocked(handlers.onOpenChange).mock.invocationCallOrder[0],
    );
  });

  const hex = /^#[0-9a-fA-F]{6}$/;
  it.each([
    ["Cursor color: Green", "onSetCursorHighlightColor", "#00ff00"],
    ["Cursor color: Yellow", "onSetCursorHighlightColor", "#FFE066"],
    ["Cursor color: Red", "onSetCursorHighlightColor", "#ff0000"],
    ["Circle color: Green", "onSetCursorCircleHighlightColor", "#00ff00"],
    ["Circle color: Yellow", "onSetCursorCircleHighlightColor", "#FFE066"],
    ["Circle color: Red", "onSetCursorCircleHighlightColor", "#ff0000"],
  ] as const)("%s sends a colour the native check accepts", (label, handler, colour) => {
    const { handlers } = renderPalette();
    fireEvent.click(option(label));
    expect(handlers[handler]).toHaveBeenCalledWith(colour);
    expect(vi.mocked(handlers[handler]).mock.lastCall?.[0]).toMatch(hex);
  });

  it.each([
    ["New chat", "onNewChat"],
    ["New page", "onNewPage"],
    ["Hide window", "onHideWindow"],
    ["Enable transparency", "onToggleTransparency"],
    ["Clear canvas", "onClearCanvas"],
    ["Enable auto numbering", "onToggleAutoNumbering"],
    ["Reset auto numbering", "onResetAutoNumbering"],
    ["Open sidebar", "onToggleSidebar"],
    ["Show properties panel", "onToggleProperties"],
    ["Show keyboard shortcuts", "onShowShortcuts"],
    ["Cursor highlight: Toggle", "onToggleCursorHighlight"],
    ["Circle highlight: Toggle", "onToggleCursorCircleHighlight"],
  ] as const)("%s runs only its own operation and closes", (label, handler) => {
    const { handlers } = renderPalette();
    fireEvent.click(option(label));
    for (const [name, fn] of Object.entries(handlers)) {
      if (name === "onOpenChange") continue;
      expect(fn, name).toHaveBeenCalledTimes(name === handler ? 1 : 0);
    }
    expect(handlers.onOpenChange).toHaveBeenCalledWith(false);
  });

  it("Escape closes without running anything; the arrow keys do not wrap", () => {
    const { handlers } = renderPalette();
    const input = screen.getByPlaceholderText("Type a command...");
    search("spotlight");
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(screen.getAllByRole("option")[1]).toHaveAttribute("data-selected", "true");
    fireEvent.keyDown(input, { key: "Escape" });
    expect(handlers.onOpenChange).toHaveBeenCalledWith(false);
    expect(handlers.onToggleCursorHighlight).not.toHaveBeenCalled();
    expect(handlers.onToggleCursorCircleHighlight).not.toHaveBeenCalled();
  });

  it("each opening starts with an empty search", () => {
    const { rerender, props } = renderPalette();
    search("zzz");
    rerender(<OverlayCommandPalette {...props} open={false} />);
    rerender(<OverlayCommandPalette {...props} open />);
    expect(screen.getByPlaceholderText("Type a command...")).toHaveValue("");
    expect(screen.getAllByRole("option")).toHaveLength(28);
  });
});
