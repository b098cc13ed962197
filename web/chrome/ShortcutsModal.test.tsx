// @vitest-environment jsdom
import "@testing-library/jest-dom/vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ShortcutsModal } from "./ShortcutsModal";
import { buildShortcutGroups, formatKeys, splitKeyText } from "./shortcutKeys";

afterEach(cleanup);

const chips = (text: string) => splitKeyText(text).map((c) => (c.kind === "separator" ? `|${c.text}|` : c.text));

describe("key texts", () => {
  it.each([
    ["Ctrl+Shift+D", ["Ctrl", "Shift", "D"]],
    ["V or 1", ["V", "|or|", "1"]],
    ["Delete", ["Delete"]],
    ["E OR 0", ["E", "|or|", "0"]],
    ["Ctrl + Z or Ctrl+Y", ["Ctrl", "Z", "|or|", "Ctrl", "Y"]],
    [" OR ", ["|or|"]],
    ["", [""]],
    ["   ", ["   "]],
    ["Shift+", ["Shift", ""]],
  ])("%j splits into %j", (text, expected) => {
    expect(chips(text)).toEqual(expected);
  });

  it("names modifier keys the same whatever their case or alias", () => {
    expect(formatKeys(["control", "SHIFT", "?"])).toBe("Ctrl+Shift+?");
    expect(formatKeys(["option", "Alt", "ctrl", "k"])).toBe("Alt+Alt+Ctrl+k");
  });

  it("lists the program's own keys, globally bound first, then the page's", () => {
    const rows = (title: string) =>
      buildShortcutGroups().find((g) => g.title === title)!.shortcuts.map((r) => `${r.key} ${r.description}`);
    expect(rows("Global Shortcuts")).toEqual([
      "Ctrl+Shift+D Show/Hide window",
      "Ctrl+Shift+? Show keyboard shortcuts",
      "Ctrl+Shift+C Toggle cursor highlight",
      "Ctrl+Shift+X Toggle circle highlight",
    ]);
    expect(rows("In-App Shortcuts")).toEqual([
      "Ctrl+T Toggle transparent mode",
      "Ctrl+Shift+T Clear canvas",
      "Ctrl+K Open command palette",
    ]);
  });

  it("lists the whiteboard's tools by keys that select them in the editor", () => {
    const tools = buildShortcutGroups().find((g) => g.title === "Excalidraw Tools")!;
    expect(tools.shortcuts).toEqual([
      { key: "V or 1", description: "Selection tool" },
      { key: "R or 2", description: "Rectangle tool" },
      { key: "P or 7", description: "Draw tool" },
      { key: "T or 8", description: "Text tool" },
      { key: "E or 0", description: "Eraser tool" },
    ]);
  });
});

function renderModal(isOpen = true) {
  const onClose = vi.fn();
  const utils = render(
    <>
      <button>outside</button>
      <ShortcutsModal isOpen={isOpen} onClose={onClose} />
    </>,
  );
  return { ...utils, onClose };
}

describe("ShortcutsModal", () => {
  it("renders nothing and listens to nothing while closed", () => {
    const { onClose } = renderModal(false);
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });

  it("shows the four groups with their rows as chips, the close button focused", () => {
    renderModal();
    const dialog = screen.getByRole("dialog", { name: "Keyboard Shortcuts" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    expect(within(dialog).getAllByRole("heading", { level: 3 }).map((h) => h.textContent)).toEqual([
      "Global Shortcuts",
      "In-App Shortcuts",
      "Excalidraw Tools",
      "Excalidraw Actions",
    ]);
    const row = screen.getByText("Selection tool").parentElement!;
    expect(Array.from(row.querySelectorAll("kbd, span + div > span")).map((e) => e.textContent)).toEqual(["V", "or", "1"]);
    expect(row.querySelectorAll("kbd")).toHaveLength(2);
    const global = screen.getByText("Show keyboard shortcuts").parentElement!;
    expect(Array.from(global.querySelectorAll("kbd")).map((k) => k.textContent)).toEqual(["Ctrl", "Shift", "?"]);
    const close = screen.getByRole("button", { name: "Close shortcuts modal" });
    expect(close).toHaveAttribute("title", "Close (Esc)");
    expect(close).toHaveFocus();
  });

  it("closes on Escape wherever the focus is, and on the close button", () => {
    const { onClose } = renderModal();
    screen.getByText("outside").focus();
    fireEvent.keyDown(screen.getByText("outside"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Close shortcuts modal" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("closes on a click on the backdrop only, not inside the dialog", () => {
    const { onClose } = renderModal();
    fireEvent.click(screen.getByText("Undo"));
    fireEvent.click(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("presentation"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("keeps Tab and Shift+Tab on its only focusable element", () => {
    renderModal();
    const close = screen.getByRole("button", { name: "Close shortcuts modal" });
    for (const shiftKey of [false, true]) {
      const event = new KeyboardEvent("keydown", { key: "Tab", shiftKey, bubbles: true, cancelable: true });
      close.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(true);
      expect(close).toHaveFocus();
    }
  });

  it("wraps the focus between its first and last focusable elements", () => {
    renderModal();
    const dialog = screen.getByRole("dialog");
    const extra = document.createElement("a");
    extra.href = "#x";
    extra.textContent = "last";
    dialog.appendChild(extra);
    const close = screen.getByRole("button", { name: "Close shortcuts modal" });

    const tab = (target: HTMLElement, shiftKey: boolean) => {
      const event = new KeyboardEvent("keydown", { key: "Tab", shiftKey, bubbles: true, cancelable: true });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(tab(close, true)).toBe(true);
    expect(extra).toHaveFocus();
    expect(tab(extra, false)).toBe(true);
    expect(close).toHaveFocus();
    // A Tab between the two ends is left to the browser.
    expect(tab(close, false)).toBe(false);
  });

  it("removes its listeners when closed", () => {
    const onClose = vi.fn();
    const { rerender } = render(<ShortcutsModal isOpen onClose={onClose} />);
    rerender(<ShortcutsModal isOpen={false} onClose={onClose} />);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });
});
