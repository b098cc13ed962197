import { describe, expect, it, vi } from "vitest";
import { chat, page } from "../test/pageRecords";
import {
  EMPTY_BOOK,
  addPage,
  clearActivePage,
  deleteChat,
  deletePage,
  groupPagesByAge,
  renamePage,
  selectChat,
  selectPage,
  startBook,
  storeScene,
  togglePin,
  type PageBook,
  type PageRecord,
} from "./pageBook";

vi.mock("@excalidraw/excalidraw", () => import("../test/fakeEditor"));

const DAY = 86_400_000;

describe("groupPagesByAge", () => {
  const now = Date.UTC(2026, 11, 17, 9, 0, 0);
  it.each([
    ["23 hours", now - 23 * 3_600_000, false, "today"],
    ["24 hours", now - DAY, false, "thisWeek"],
    ["6.9 days", now - 6.9 * DAY, false, "thisWeek"],
    ["7 days", now - 7 * DAY, false, "thisMonth"],
    ["29 days", now - 29 * DAY, false, "thisMonth"],
    ["30 days", now - 30 * DAY, false, "older"],
    ["in the future", now + DAY, false, "today"],
    ["pinned and a year old", now - 365 * DAY, true, "pinned"],
  ])("puts a page %s old in %s", (_name, timestamp, isPinned, group) => {
    const groups = groupPagesByAge([page("p", { timestamp, isPinned })], now) as unknown as Record<string, PageRecord[]>;
    for (const [name, pages] of Object.entries(groups)) {
      expect(pages.length, name).toBe(name === group ? 1 : 0);
    }
  });

  it("keeps list order inside a group", () => {
    const pages = [page("a", { timestamp: now - 1000 }), page("b", { timestamp: now - 5000 }), page("c", { timestamp: now })];
    expect(groupPagesByAge(pages, now).today.map((p) => p.id)).toEqual(["a", "b", "c"]);
  });
});

describe("changing the book", () => {
  const book: PageBook = {
    chats: [chat("a", [page("a1", { nextAutoNumber: 4, isPinned: true }), page("a2")]), chat("b", [page("b1")])],
    activeChatId: "a",
    activePageId: "a1",
  };

  it("opens a start's new chat in front of the stored ones", () => {
    const started = startBook(book.chats);
    expect(started.chats.slice(1)).toEqual(book.chats);
    expect(started.activeChatId).toBe(started.chats[0].id);
    expect(started.activePageId).toBe(started.chats[0].pages[0].id);
  });

  // After the page process ended: the stored ids, and the chat and page opened.
  it.each<[string, string | null, string | null, [string, string] | "new chat"]>([
    ["the open page of the open chat", "a", "a2", ["a", "a2"]],
    ["a page of another chat than the stored one", "a", "b1", ["b", "b1"]],
    ["a page id with no chat id", null, "b1", ["b", "b1"]],
    ["a chat whose stored page is gone", "b", "gone", ["b", "b1"]],
    ["a chat with no page id", "b", null, ["b", "b1"]],
    ["ids of a start that saved nothing", "unsaved", "unsaved1", "new chat"],
    ["nothing stored", null, null, "new chat"],
  ])("carries on after the page process ended with %s", (_name, chatId, pageId, opened) => {
    const resumed = startBook(book.chats, { chatId, pageId });
    if (opened === "new chat") {
      expect(resumed.chats.slice(1)).toEqual(book.chats);
      expect(resumed.activeChatId).toBe(resumed.chats[0].id);
      expect(resumed.activePageId).toBe(resumed.chats[0].pages[0].id);
    } else {
      expect(resumed.chats).toEqual(book.chats);
      expect([resumed.activeChatId, resumed.activePageId]).toEqual(opened);
    }
  });

  it("copies the canvas into the open page only, without collaborators", () => {
    const saved = storeScene(book, [{ id: "stroke" }], { zoom: 2, collaborators: new Map() });
    expect(saved.chats[0].pages[0]).toMatchObject({ elements: [{ id: "stroke" }], appState: { zoom: 2 } });
    expect(saved.chats[0].pages[0].appState).not.toHaveProperty("collaborators");
    expect(saved.chats[0].pages[1]).toBe(book.chats[0].pages[1]);
    expect(saved.chats[1]).toBe(book.chats[1]);
    expect(storeScene(EMPTY_BOOK, [{ id: "stroke" }], {})).toBe(EMPTY_BOOK);
  });

  it("clears the open page's scene but keeps its title, pin and counter", () => {
    const cleared = clearActivePage(storeScene(book, [{ id: "x" }], { a: 1 }));
    expect(cleared.chats[0].pages[0]).toEqual({ ...book.chats[0].pages[0], elements: [], appState: {} });
  });

  const lastChat: PageBook = { ...book, chats: [book.chats[0]] };
  const inChatB: PageBook = { ...book, activeChatId: "b", activePageId: "b1" };
  const noOpenChat: PageBook = { ...book, activeChatId: "gone" };
  it.each<[string, PageBook, (book: PageBook) => PageBook]>([
    ["selecting the open chat", book, (b) => selectChat(b, "a")],
    ["selecting an unknown chat", book, (b) => selectChat(b, "x")],
    ["selecting the open page", book, (b) => selectPage(b, "a1")],
    ["deleting the last chat", lastChat, (b) => deleteChat(b, "a")],
    ["deleting the last page of a chat", inChatB, (b) => deletePage(b, "b1")],
    ["a new page without an open chat", noOpenChat, addPage],
    ["deleting a page without an open chat", noOpenChat, (b) => deletePage(b, "a2")],
    ["pinning without an open chat", noOpenChat, (b) => togglePin(b, "a2")],
    ["renaming without an open chat", noOpenChat, (b) => renamePage(b, "a2", "T")],
  ])("changes nothing for %s", (_name, start, change) => {
    expect(change(start)).toBe(start);
  });

  it("moves to the first remaining page or chat when the open one is deleted", () => {
    expect(deletePage({ ...book, activePageId: "a2" }, "a2").activePageId).toBe("a1");
    expect(deletePage(book, "a2").chats[0].pages.map((p) => p.id)).toEqual(["a1"]);
    expect(deletePage(book, "a1")).toMatchObject({ activeChatId: "a", activePageId: "a2" });
    expect(deleteChat(book, "a")).toMatchObject({ activeChatId: "b", activePageId: "b1" });
    expect(deleteChat(book, "b")).toMatchObject({ activeChatId: "a", activePageId: "a1" });
  });
});
