import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { CircleHighlightPage } from "./CircleHighlightPage";
import { CursorHighlightPage } from "./CursorHighlightPage";

const pages = [
  {
    name: "CursorHighlightPage",
    Page: CursorHighlightPage,
    key: "cursor_highlight_color",
    fallback: "#00ff00",
    fn: "__setCursorColor" as const,
    outer: { width: "110px", height: "110px", position: "relative" },
    inner: (color: string) => ({
      width: "100px",
      height: "100px",
      "border-radius": "20px",
      border: `2px solid ${color}`,
      position: "absolute",
      top: "5px",
      left: "5px",
    }),
    colorOf: (el: HTMLElement) => el.style.borderColor,
  },
  {
    name: "CircleHighlightPage",
    Page: CircleHighlightPage,
    key: "cursor_circle_highlight_color",
    fallback: "#FFE066",
    fn: "__setCursorCircleColor" as const,
    outer: { width: "58px", height: "58px", position: "relative" },
    inner: (color: string) => ({
      width: "48px",
      height: "48px",
      "border-radius": "50%",
      "background-color": color,
      opacity: "0.5",
      position: "absolute",
      top: "5px",
      left: "5px",
    }),
    colorOf: (el: HTMLElement) => el.style.backgroundColor,
  },
];

// jsdom reports colours as rgb(); compare through a probe element.
function normalised(color: string): string {
  const probe = document.createElement("div");
  probe.style.color = color;
  return probe.style.color;
}

function shapes(container: HTMLElement) {
  const outer = container.firstElementChild as HTMLElement;
  const inner = outer.firstElementChild as HTMLElement;
  return { outer, inner };
}

function expectStyle(el: HTMLElement, expected: Record<string, string>) {
  for (const [prop, value] of Object.entries(expected)) {
    const want = prop === "border" ? value.replace(/#[0-9a-fA-F]{6}/, normalised) : prop.endsWith("color") ? normalised(value) : value;
    expect(el.style.getPropertyValue(prop), prop).toBe(want);
  }
}

describe.each(pages)("$name", ({ Page, key, fallback, fn, outer, inner, colorOf }) => {
  it("draws the default colour at the exact geometry, with no class names", () => {
    const { container } = render(<Page />);
    const { outer: box, inner: shape } = shapes(container);
    expectStyle(box, outer);
    expectStyle(shape, inner(fallback));
    expect(container.querySelectorAll("[class]")).toHaveLength(0);
    expect(localStorage.getItem(key)).toBeNull();
  });

  it("uses the stored colour", () => {
    localStorage.setItem(key, "#123abc");
    const { container } = render(<Page />);
    expect(colorOf(shapes(container).inner)).toBe(normalised("#123abc"));
  });

  it("the page function redraws at once and stores the text as received", () => {
    const { container } = render(<Page />);
    expect(window[fn]).toBeTypeOf("function");
    act(() => window[fn]!("#AA00FF"));
    expect(colorOf(shapes(container).inner)).toBe(normalised("#AA00FF"));
    expect(localStorage.getItem(key)).toBe("#AA00FF");
  });

  it("the function is removed on unmount", () => {
    const view = render(<Page />);
    expect(window[fn]).toBeDefined();
    view.unmount();
    expect(fn in window).toBe(false);
  });

  it("a failed storage write is logged and the colour still shows", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    const { container } = render(<Page />);
    act(() => window[fn]!("#010203"));
    expect(colorOf(shapes(container).inner)).toBe(normalised("#010203"));
    expect(error).toHaveBeenCalledWith("Failed to save highlight color:", expect.any(Error));
  });
});
