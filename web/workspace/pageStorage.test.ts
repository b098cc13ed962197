import { beforeEach, describe, expect, it, vi } from "vitest";
import { chat, failWritesOf, page, recordWrittenKeys, silenceErrors, storedChats } from "../test/pageRecords";
import { addChat, deleteChat, deletePage, type PageBook, type PageRecord } from "./pageBook";
import {
  ACTIVE_CHAT_KEY,
  ACTIVE_PAGE_KEY,
  CHATS_BACKUP_KEY,
  CHATS_KEY,
  LEGACY_ELEMENTS_KEY,
  LEGACY_PAGES_KEY,
  LEGACY_STATE_KEY,
  loadChats,
  migrateLegacyData,
  saveBookChanges,
} from "./pageStorage";
import { storageHealth } from "./storageHealth";

vi.mock("@excalidraw/excalidraw", () => import("../test/fakeEditor"));

let errors: ReturnType<typeof silenceErrors>;

beforeEach(() => {
  localStorage.clear();
  errors = silenceErrors();
});

describe("loading stored chats", () => {
  it("starts with one fresh chat when nothing is stored, and keeps an empty list empty", () => {
    const fresh = loadChats();
    expect(fresh).toHaveLength(1);
    expect(fresh[0].title).toMatch(/^Chat [A-Z][a-z]{2} \d{1,2}, \d{1,2}:\d{2}\s(AM|PM)$/);
    expect(fresh[0].pages).toHaveLength(1);
    expect(Object.keys(fresh[0].pages[0])).toEqual([
      "id", "title", "timestamp", "isPinned", "elements", "appState", "nextAutoNumber",
    ]);
    expect(fresh[0].pages[0].id).toMatch(/^page_\d+_[0-9a-z]{1,9}$/);

    localStorage.setItem(CHATS_KEY, "[]");
    expect(loadChats()).toEqual([]);
    expect(errors).not.toHaveBeenCalled();
  });

  it("repairs damaged pages on read and keeps a stored counter of 0", () => {
    localStorage.setItem(
      CHATS_KEY,
      JSON.stringify([
        chat("c", [
          { ...page("missing"), nextAutoNumber: undefined },
          { ...page("null"), nextAutoNumber: null },
          page("zero", { nextAutoNumber: 0 }),
          { ...page("broken"), elements: { 0: "x" }, appState: [1] },
          { ...page("collab"), appState: { zoom: { value: 2 }, collaborators: {} } },
        ] as unknown as PageRecord[]),
      ]),
    );
    const pages = loadChats()[0].pages;
    expect(pages.map((p) => p.nextAutoNumber)).toEqual([1, 1, 0, 1, 1]);
    expect(pages[3].elements).toEqual([]);
    expect(pages[3].appState).toEqual({});
    expect(pages[4].appState).toEqual({ zoom: { value: 2 } });
  });

  it("drops only the elements that cannot be repaired and keeps the page as stored in a backup", () => {
    const intact = { id: "r", type: "rectangle", x: 0, y: 0, width: 10, height: 10 };
    const withoutId = { type: "ellipse", x: 0, y: 0, width: 5, height: 5 };
    const beyondRepair = [
      null,
      5,
      "text",
      { id: "f", type: "freedraw", points: "0,0 1,1" },
      { id: "g", type: "freedraw", points: [[0, 0], ["a", 1]] },
      { id: "l", type: "line" },
    ];
    const hurt = page("hurt", { elements: [intact, ...beyondRepair, withoutId] as unknown as PageRecord["elements"] });
    const stored = [chat("c", [hurt, page("fine", { elements: [intact] })])];
    localStorage.setItem(CHATS_KEY, JSON.stringify(stored));
    storageHealth.dismissUnreadable();

    const pages = loadChats()[0].pages;
    expect(pages.map((p) => p.elements)).toEqual([[intact, withoutId], [intact]]);
    expect(JSON.parse(localStorage.getItem(CHATS_BACKUP_KEY)!)).toEqual([{ ...stored[0], pages: [hurt] }]);
    expect(storageHealth.get().unreadable).toEqual({ whole: false, keptIn: CHATS_BACKUP_KEY });
    // Read again before anything was rewritten: the same text is not kept twice.
    loadChats();
    expect(localStorage.getItem(`${CHATS_BACKUP_KEY}_2`)).toBeNull();
  });

  it.each([
    ["text that is no JSON", "{not json"],
    ["an object instead of a list", '{"pages": []}'],
    ["a chat without pages", '[{"id": "c"}]'],
    ["a page that is no object", '[{"id": "c", "pages": [null]}]'],
  ])("keeps %s in the backup key and starts fresh", (_name, raw) => {
    localStorage.setItem(CHATS_KEY, raw);
    const chats = loadChats();
    expect(chats).toHaveLength(1);
    expect(localStorage.getItem(CHATS_BACKUP_KEY)).toBe(raw);
    expect(errors).toHaveBeenCalledWith("Failed to load chats:", expect.anything());
  });
});

describe("migrating earlier formats", () => {
  it("turns the pages format into a chat, rewriting the active page id", () => {
    localStorage.setItem(LEGACY_PAGES_KEY, JSON.stringify([page("p1"), { ...page("p2"), nextAutoNumber: undefined }]));
    localStorage.setItem(ACTIVE_PAGE_KEY, "p2");
    const migrated = migrateLegacyData();
    expect(migrated).toHaveLength(1);
    const [only] = migrated!;
    expect(only.title).toBe("Migrated Chat");
    expect(only.pages.map((p) => [p.id, p.nextAutoNumber])).toEqual([["p1", 1], ["p2", 1]]);
    expect(localStorage.getItem(LEGACY_PAGES_KEY)).toBeNull();
    expect(localStorage.getItem(ACTIVE_PAGE_KEY)).toBe("p2");
    expect(localStorage.getItem(ACTIVE_CHAT_KEY)).toBe(only.id);
    expect(storedChats()).toEqual(migrated);
  });

  it("uses the first page as active when no active page was stored", () => {
    localStorage.setItem(LEGACY_PAGES_KEY, JSON.stringify([page("p1"), page("p2")]));
    migrateLegacyData();
    expect(localStorage.getItem(ACTIVE_PAGE_KEY)).toBe("p1");
  });

  it("skips an empty pages list, keeps it, and converts the oldest format", () => {
    localStorage.setItem(LEGACY_PAGES_KEY, "[]");
    localStorage.setItem(LEGACY_ELEMENTS_KEY, JSON.stringify([{ id: "e1", type: "rectangle" }]));
    const migrated = migrateLegacyData()!;
    expect(migrated).toHaveLength(1);
    const drawing = migrated[0].pages[0];
    expect(drawing.title).toBe("Migrated Drawing");
    expect(drawing.elements).toEqual([{ id: "e1", type: "rectangle" }]);
    expect(drawing.appState).toEqual({});
    expect(drawing.nextAutoNumber).toBe(1);
    expect(localStorage.getItem(LEGACY_PAGES_KEY)).toBe("[]");
    expect(localStorage.getItem(LEGACY_ELEMENTS_KEY)).toBeNull();
    expect(localStorage.getItem(ACTIVE_PAGE_KEY)).toBe(drawing.id);
  });

  it("removes both oldest keys and takes the stored view state", () => {
    localStorage.setItem(LEGACY_STATE_KEY, JSON.stringify({ zoom: { value: 2 } }));
    localStorage.setItem(LEGACY_ELEMENTS_KEY, "[]");
    const migrated = migrateLegacyData()!;
    expect(migrated[0].pages[0].appState).toEqual({ zoom: { value: 2 } });
    expect(localStorage.getItem(LEGACY_STATE_KEY)).toBeNull();
    expect(localStorage.getItem(LEGACY_ELEMENTS_KEY)).toBeNull();
  });

  it("returns nothing when no earlier format is stored", () => {
    expect(migrateLegacyData()).toBeNull();
    expect(localStorage.length).toBe(0);
  });

  it("appends to chats already stored instead of overwriting them", () => {
    const existing = [chat("kept", [page("kp", { elements: [{ id: "stroke" }] })])];
    localStorage.setItem(CHATS_KEY, JSON.stringify(existing));
    localStorage.setItem(LEGACY_ELEMENTS_KEY, "[]");
    const migrated = migrateLegacyData()!;
    expect(migrated.map((c) => c.title)).toEqual(["kept", "Migrated Chat"]);
    expect(storedChats()[0]).toEqual(existing[0]);
  });

  it("leaves the legacy keys in place when the list cannot be written", () => {
    failWritesOf(CHATS_KEY);
    localStorage.setItem(LEGACY_PAGES_KEY, JSON.stringify([page("p1")]));
    localStorage.setItem(ACTIVE_PAGE_KEY, "p1");
    expect(migrateLegacyData()).toBeNull();
    expect(localStorage.getItem(LEGACY_PAGES_KEY)).not.toBeNull();
    expect(localStorage.getItem(ACTIVE_PAGE_KEY)).toBe("p1");
    expect(errors).toHaveBeenCalledWith("Failed to save chats:", expect.anything());
  });

  it("logs and keeps the keys when the pages format cannot be read", () => {
    localStorage.setItem(LEGACY_PAGES_KEY, '{"not": "a list"}');
    expect(migrateLegacyData()).toBeNull();
    expect(localStorage.getItem(LEGACY_PAGES_KEY)).toBe('{"not": "a list"}');
    expect(errors).toHaveBeenCalledWith("Failed to migrate legacy data:", expect.anything());
  });

  it("backs up an unreadable chat list before the migrated list replaces it", () => {
    localStorage.setItem(CHATS_KEY, "{broken");
    localStorage.setItem(LEGACY_ELEMENTS_KEY, "[]");
    expect(migrateLegacyData()).toHaveLength(1);
    expect(localStorage.getItem(CHATS_BACKUP_KEY)).toBe("{broken");
  });
});

describe("writing a changed book", () => {
  const twoChats: PageBook = {
    chats: [chat("a", [page("a1"), page("a2")]), chat("b", [page("b1")])],
    activeChatId: "a",
    activePageId: "a2",
  };

  // The stored ids name stored records at every step.
  it.each<[string, (book: PageBook) => PageBook, string[]]>([
    ["a new chat: list, then its ids", addChat, [CHATS_KEY, ACTIVE_CHAT_KEY, ACTIVE_PAGE_KEY]],
    ["the open chat deleted: ids, then list", (book) => deleteChat(book, "a"), [ACTIVE_CHAT_KEY, ACTIVE_PAGE_KEY, CHATS_KEY]],
    ["the open page deleted: its id, then list", (book) => deletePage(book, "a2"), [ACTIVE_PAGE_KEY, CHATS_KEY]],
    ["another page deleted: list only", (book) => deletePage(book, "a1"), [CHATS_KEY]],
    ["the same book: nothing", (book) => book, []],
  ])("writes for %s", (_name, change, expected) => {
    const keys = recordWrittenKeys();
    const after = change(twoChats);
    saveBookChanges(twoChats, after);
    expect(keys).toEqual(expected);
    if (keys.includes(CHATS_KEY)) expect(storedChats()).toEqual(after.chats);
    if (keys.includes(ACTIVE_PAGE_KEY)) expect(localStorage.getItem(ACTIVE_PAGE_KEY)).toBe(after.activePageId);
  });
});
