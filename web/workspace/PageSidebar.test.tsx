import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { PageSidebar, type PageSidebarProps } from "./PageSidebar";
import type { ChatRecord, PageRecord } from "./pageBook";

vi.mock("@excalidraw/excalidraw", () => import("../test/fakeEditor"));

// 17 Dec 2026, 09:00 in New York.
const NOW = Date.UTC(2026, 11, 17, 14, 0, 0);
const HOUR = 3_600_000;
const DAY = 24 * HOUR;

let savedTz: string | undefined;
beforeAll(() => {
  savedTz = process.env.TZ;
  process.env.TZ = "America/New_York";
});
afterAll(() => {
  process.env.TZ = savedTz;
});
beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ["Date"] });
});
afterEach(() => {
  vi.useRealTimers();
});

function page(id: string, extra: Partial<PageRecord> = {}): PageRecord {
  return { id, title: `Page ${id}`, timestamp: NOW - HOUR, isPinned: false, elements: [], appState: {}, nextAutoNumber: 1, ...extra };
}

function chat(id: string, pages: PageRecord[], extra: Partial<ChatRecord> = {}): ChatRecord {
  return { id, title: `Chat ${id}`, timestamp: NOW - HOUR, pages, ...extra };
}

function renderSidebar(chats: ChatRecord[], overrides: Partial<PageSidebarProps> = {}) {
  const props: PageSidebarProps = {
    chats,
    activeChatId: chats[0].id,
    activePageId: chats[0].pages[0].id,
    isOpen: true,
    onToggle: vi.fn(),
    onSelectChat: vi.fn(),
    onNewChat: vi.fn(),
    onDeleteChat: vi.fn(),
    onRenameChat: vi.fn(),
    onSelectPage: vi.fn(),
    onNewPage: vi.fn(),
    onDeletePage: vi.fn(),
    onTogglePin: vi.fn(),
    onRenamePage: vi.fn(),
    ...overrides,
  };
  const view = render(<PageSidebar {...props} />);
  return { props, view };
}

function rowOf(text: string): HTMLElement {
  return screen.getByText(text).closest("[class*=Item]") as HTMLElement;
}

function openPagesView() {
  fireEvent.click(screen.getAllByText(/ pages$/)[0]);
}

function sectionTitles(): string[] {
  return [...document.querySelectorAll("[class*=sectionTitle]")].map((el) => el.textContent ?? "");
}

describe("chats view", () => {
  it("lists chats with their time and page count, and opens a chat's pages", () => {
    const { props } = renderSidebar([chat("a", [page("1")]), chat("b", [page("2"), page("3")], { timestamp: NOW - 3 * DAY })]);
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe(" Chats");
    expect(rowOf("Chat a")).toHaveTextContent("1 pages");
    expect(rowOf("Chat b")).toHaveTextContent("2 pages");
    expect(rowOf("Chat a")).toHaveTextContent("8:00 AM");
    expect(rowOf("Chat b")).toHaveTextContent("Dec 14");

    // The active chat too: the view changes, the store is asked all the same.
    fireEvent.click(screen.getByText("Chat a"));
    expect(props.onSelectChat).toHaveBeenCalledWith("a");
    expect(screen.getByTitle("Back to chats")).toHaveTextContent("Chats");
    fireEvent.click(screen.getByTitle("Back to chats"));
    expect(screen.getByTitle("New chat")).toBeInTheDocument();
  });

  it("refuses to delete the only chat and never selects a row from its buttons", () => {
    const single = renderSidebar([chat("a", [page("1")])]);
    fireEvent.click(within(rowOf("Chat a")).getByTitle("Delete"));
    expect(single.props.onDeleteChat).not.toHaveBeenCalled();
    single.view.unmount();

    const { props } = renderSidebar([chat("a", [page("1")]), chat("b", [page("2")])]);
    fireEvent.click(within(rowOf("Chat b")).getByTitle("Delete"));
    fireEvent.click(within(rowOf("Chat a")).getByTitle("Rename"));
    expect(props.onDeleteChat).toHaveBeenCalledWith("b");
    expect(props.onSelectChat).not.toHaveBeenCalled();
  });

  it("renders titles as text, never as markup", () => {
    renderSidebar([chat("a", [page("1")], { title: "<img src=x onerror=alert(1)>" })]);
    expect(screen.getByText("<img src=x onerror=alert(1)>")).toBeInTheDocument();
    expect(document.querySelector("img")).toBeNull();
  });
});

describe("pages view", () => {
  it("groups pages by age with pinned pages only under Pinned and empty sections hidden", () => {
    const pages = [
      page("today"),
      page("old-pinned", { timestamp: NOW - 90 * DAY, isPinned: true }),
      page("week", { timestamp: NOW - 2 * DAY }),
    ];
    renderSidebar([chat("a", pages)]);
    openPagesView();
    expect(sectionTitles()).toEqual(["📌 Pinned", "Today", "This Week"]);
    const pinned = screen.getByText("📌 Pinned").parentElement!;
    expect(within(pinned).getByText("Page old-pinned")).toBeInTheDocument();
    expect(screen.getAllByText("Page old-pinned")).toHaveLength(1);
    expect(within(rowOf("Page old-pinned")).getByTitle("Unpin")).toBeInTheDocument();
    expect(within(rowOf("Page today")).getByTitle("Pin")).toBeInTheDocument();
  });

  it("puts a page from yesterday evening under Today, showing its date", () => {
    // 16 Dec, 20:00 in New York: 13 hours ago.
    renderSidebar([chat("a", [page("eve", { timestamp: NOW - 13 * HOUR })])]);
    openPagesView();
    expect(sectionTitles()).toEqual(["Today"]);
    expect(rowOf("Page eve")).toHaveTextContent("Dec 16");
  });

  it("refuses to delete the only page; buttons never select their row", () => {
    const single = renderSidebar([chat("a", [page("1")])]);
    openPagesView();
    fireEvent.click(within(rowOf("Page 1")).getByTitle("Delete"));
    expect(single.props.onDeletePage).not.toHaveBeenCalled();
    single.view.unmount();

    const { props } = renderSidebar([chat("a", [page("1"), page("2")])]);
    openPagesView();
    const row = rowOf("Page 2");
    fireEvent.click(within(row).getByTitle("Pin"));
    fireEvent.click(within(row).getByTitle("Delete"));
    fireEvent.click(within(row).getByTitle("Rename"));
    expect(props.onTogglePin).toHaveBeenCalledWith("2");
    expect(props.onDeletePage).toHaveBeenCalledWith("2");
    expect(props.onSelectPage).not.toHaveBeenCalled();
    // Clicking into the title field does not select the row either.
    fireEvent.click(screen.getByRole("textbox"));
    expect(props.onSelectPage).not.toHaveBeenCalled();

    fireEvent.click(screen.getByText("Page 1"));
    expect(props.onSelectPage).toHaveBeenCalledWith("1");
  });
});

describe("renaming", () => {
  it.each([
    ["trims the name", "  Intro slide  ", "Intro slide"],
    ["ignores blanks", "   ", null],
    ["ignores an empty name", "", null],
  ])("%s on Enter", (_name, typed, expected) => {
    const { props } = renderSidebar([chat("a", [page("1")])]);
    openPagesView();
    fireEvent.click(within(rowOf("Page 1")).getByTitle("Rename"));
    const field = screen.getByRole("textbox");
    expect(field).toHaveValue("Page 1");
    expect(field).toHaveFocus();
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.keyDown(field, { key: "Enter" });
    if (expected === null) expect(props.onRenamePage).not.toHaveBeenCalled();
    else expect(props.onRenamePage).toHaveBeenCalledExactlyOnceWith("1", expected);
    expect(screen.queryByRole("textbox")).toBeNull();
  });

  it("commits a chat title when the field loses focus", () => {
    const { props } = renderSidebar([chat("a", [page("1")])]);
    fireEvent.click(within(rowOf("Chat a")).getByTitle("Rename"));
    const field = screen.getByRole("textbox");
    fireEvent.change(field, { target: { value: "Keynote" } });
    fireEvent.blur(field);
    expect(props.onRenameChat).toHaveBeenCalledExactlyOnceWith("a", "Keynote");
  });

  it("never renames after Escape, even when a blur follows", () => {
    const { props } = renderSidebar([chat("a", [page("1")])]);
    fireEvent.click(within(rowOf("Chat a")).getByTitle("Rename"));
    const field = screen.getByRole("textbox");
    fireEvent.change(field, { target: { value: "Typed" } });
    // The blur arrives before React has removed the field.
    act(() => {
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      field.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    });
    expect(props.onRenameChat).not.toHaveBeenCalled();
    expect(screen.getByText("Chat a")).toBeInTheDocument();
  });

  it("hides Rename but keeps Delete while a title is edited", () => {
    renderSidebar([chat("a", [page("1")])]);
    fireEvent.click(within(rowOf("Chat a")).getByTitle("Rename"));
    const row = screen.getByRole("textbox").closest("[class*=Item]") as HTMLElement;
    expect(within(row).queryByTitle("Rename")).toBeNull();
    expect(within(row).getByTitle("Delete")).toBeInTheDocument();
  });
});

describe("toggle button", () => {
  it("names what it does and calls the host", () => {
    const { props, view } = renderSidebar([chat("a", [page("1")])], { isOpen: false });
    const toggle = screen.getByRole("button", { name: "Open sidebar" });
    expect(toggle).toHaveAttribute("data-tour", "tutorial-sidebar-toggle");
    fireEvent.click(toggle);
    expect(props.onToggle).toHaveBeenCalledTimes(1);
    view.rerender(<PageSidebar {...props} isOpen />);
    expect(screen.getByRole("button", { name: "Close sidebar" })).toHaveAttribute("title", "Close sidebar");
  });
});
