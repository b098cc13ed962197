import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createRef } from "react";
import { describe, expect, it, vi } from "vitest";

import { Button } from "../Button";
import { mergeClassNames } from "../mergeClassNames";

const classesOf = (el: Element) => el.className.split(/\s+/);

describe("mergeClassNames", () => {
  it.each([
    [["a", false, null, undefined, "", ["b", { c: true, d: false }]], "a b c"],
    [["px-2 py-1", "px-4"], "py-1 px-4"],
    [["bg-[var(--primary)] text-sm", "bg-red-500"], "text-sm bg-red-500"],
    [["size-4", "size-6"], "size-6"],
  ])("%j gives %j", (inputs, expected) => {
    expect(mergeClassNames(...inputs)).toBe(expected);
  });
});

describe("Button", () => {
  it("defaults to the default variant and size, marked as a button slot", () => {
    render(<Button>Save</Button>);
    const button = screen.getByRole("button", { name: "Save" });
    expect(button.tagName).toBe("BUTTON");
    expect(button).toHaveAttribute("data-slot", "button");
    expect(classesOf(button)).toEqual(
      expect.arrayContaining(["inline-flex", "bg-[var(--primary)]", "text-[var(--primary-foreground)]", "h-9", "px-4", "py-2"]),
    );
  });

  it("lets the caller's classes replace the size's instead of adding to them", () => {
    render(<Button className="h-10 px-5">Go</Button>);
    const classes = classesOf(screen.getByRole("button"));
    expect(classes).toEqual(expect.arrayContaining(["h-10", "px-5", "py-2"]));
    expect(classes).not.toContain("h-9");
    expect(classes).not.toContain("px-4");
  });

  it.each([
    ["outline", "icon", ["border-[var(--input)]", "hover:bg-[#ede8fb]", "size-[45px]", "min-w-9", "min-h-9"], ["h-9", "bg-[var(--primary)]"]],
    ["ghost", "icon-sm", ["hover:bg-[var(--accent)]/10", "size-6"], ["h-9", "shadow-xs"]],
    ["destructive", "sm", ["bg-[var(--destructive)]", "h-8", "px-3", "text-xs"], ["h-9", "text-sm"]],
  ] as const)("variant %s with size %s", (variant, size, present, absent) => {
    render(<Button variant={variant} size={size}>x</Button>);
    const classes = classesOf(screen.getByRole("button"));
    expect(classes).toEqual(expect.arrayContaining([...present]));
    for (const cls of absent) expect(classes).not.toContain(cls);
  });

  it("forwards its ref and passes other button properties on", async () => {
    const ref = createRef<HTMLButtonElement>();
    const onClick = vi.fn();
    render(
      <Button ref={ref} type="submit" aria-label="Close" title="Close" onClick={onClick}>
        x
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Close" });
    expect(ref.current).toBe(button);
    expect(button).toHaveAttribute("type", "submit");
    await userEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(Button.displayName).toBe("Button");
  });

  it("passes disabled on to the element, which then looks inactive and does not fire", async () => {
    const onClick = vi.fn();
    render(<Button disabled onClick={onClick}>x</Button>);
    const button = screen.getByRole("button");
    expect(button).toBeDisabled();
    expect(classesOf(button)).toEqual(expect.arrayContaining(["disabled:pointer-events-none", "disabled:opacity-50"]));
    await userEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it("with asChild gives its classes and slot to its child instead", () => {
    const ref = createRef<HTMLAnchorElement>();
    render(
      <Button asChild variant="link" className="ml-2" ref={ref as never}>
        <a href="/help" className="px-9">Help</a>
      </Button>,
    );
    const link = screen.getByRole("link", { name: "Help" });
    expect(screen.queryByRole("button")).toBeNull();
    expect(ref.current).toBe(link);
    expect(link).toHaveAttribute("data-slot", "button");
    expect(classesOf(link)).toEqual(expect.arrayContaining(["text-[var(--primary)]", "ml-2", "h-9"]));
  });
});
