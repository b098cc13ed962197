import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../test/deferred";
import { installMockBridge, type MockBridge } from "../test/mockBridge";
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
  saveChats,
} from "./pageStorage";
import { storageHealth } from "./storageHealth";

vi.mock("@excalidraw/excalidraw", () => import("../test/fakeEditor"));

let errors: ReturnType<typeof silenceErrors>;
let bridge: MockBridge;
// The texts given to the native side to keep, one file each.
let files: string[];

beforeEach(() => {
  localStorage.clear();
  errors = silenceErrors();
  files = [];
  bridge = installMockBridge({
    keep_unreadable_drawings: ({ text }) => {
      files.push(String(text));
      return `/data/unreadable-drawings-${files.length}.json`;
    },
  });
  storageHealth.dismissUnreadable();
});
afterEach(() => bridge.uninstall());

// Lets the bridge answer and the answers' follow-ups run.
async function settle() {
  for (let i = 0; i < 20; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}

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

  it("drops only the elements that cannot be repaired and keeps the page as stored in a file", async () => {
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

    const loaded = loadChats();
    expect(loaded[0].pages.map((p) => p.elements)).toEqual([[intact, withoutId], [intact]]);
    // Read again before the file is written: the same text is not kept twice.
    loadChats();
    await settle();
    expect(files.map((text) => JSON.parse(text))).toEqual([[{ ...stored[0], pages: [hurt] }]]);
    expect(storageHealth.get().unreadable).toEqual({
      whole: false, file: "/data/unreadable-drawings-1.json", key: null, failure: null,
    });
    // Once kept, the repaired list replaces the stored one.
    expect(storedChats()).toEqual(loaded);
    expect(localStorage.getItem(CHATS_BACKUP_KEY)).toBeNull();
  });

  it.each([
    ["text that is no JSON", "{not json"],
    ["an object instead of a list", '{"pages": []}'],
    ["a chat without pages", '[{"id": "c"}]'],
    ["a page that is no object", '[{"id": "c", "pages": [null]}]'],
  ])("keeps %s in a file, starts fresh, and drops the stored text once it is kept", async (_name, raw) => {
    localStorage.setItem(CHATS_KEY, raw);
    const chats = loadChats();
    expect(chats).toHaveLength(1);
    expect(errors).toHaveBeenCalledWith("Failed to load chats:", expect.anything());
    expect(localStorage.getItem(CHATS_KEY)).toBe(raw);
    await settle();
    expect(files).toEqual([raw]);
    expect(storageHealth.get().unreadable).toMatchObject({ whole: true, file: "/data/unreadable-drawings-1.json" });
    expect(localStorage.getItem(CHATS_KEY)).toBeNull();
    expect(localStorage.length).toBe(0);
  });
});

describe("keeping unreadable drawings aside", () => {
  it("writes no list over them until their file is written, then the latest list", async () => {
    const answer = deferred<string>();
    bridge.setCommand("keep_unreadable_drawings", () => answer.promise);
    localStorage.setItem(CHATS_KEY, "{broken");
    const [fresh] = loadChats();
    expect(saveChats([fresh])).toBe(false);
    const latest = [chat("latest", [page("p")])];
    saveChats(latest);
    await settle();
    expect(localStorage.getItem(CHATS_KEY)).toBe("{broken");
    expect(storageHealth.get()).toMatchObject({ saveFailure: null, unreadable: null });

    answer.resolve("/data/unreadable-drawings-9.json");
    await settle();
    expect(storedChats()).toEqual(latest);
    expect(storageHealth.get().unreadable).toMatchObject({ file: "/data/unreadable-drawings-9.json" });
    expect(saveChats([fresh])).toBe(true);
  });

  it("keeps them under a backup key when no file can be written, never over an earlier backup", async () => {
    bridge.setCommand("keep_unreadable_drawings", () => {
      throw new Error("Permission denied (os error 13)");
    });
    localStorage.setItem(CHATS_BACKUP_KEY, "first damage");
    localStorage.setItem(CHATS_KEY, "{second damage");
    loadChats();
    await settle();
    expect(storageHealth.get().unreadable).toEqual({
      whole: true, file: null, key: `${CHATS_BACKUP_KEY}_2`, failure: "Permission denied (os error 13)",
    });
    expect(localStorage.getItem(CHATS_BACKUP_KEY)).toBe("first damage");
    expect(localStorage.getItem(`${CHATS_BACKUP_KEY}_2`)).toBe("{second damage");
    expect(localStorage.getItem(CHATS_KEY)).toBeNull();
    expect(errors).toHaveBeenCalledWith("Failed to keep unreadable drawings in a file:", "Permission denied (os error 13)");
  });

  it("leaves them in place and tells every save so when they can be kept nowhere", async () => {
    bridge.setCommand("keep_unreadable_drawings", () => {
      throw new Error("No space left on device (os error 28)");
    });
    failWritesOf(CHATS_BACKUP_KEY);
    localStorage.setItem(CHATS_KEY, "{broken");
    const [fresh] = loadChats();
    await settle();
    expect(storageHealth.get().unreadable).toMatchObject({ file: null, key: null, failure: "No space left on device (os error 28)" });
    expect(saveChats([fresh])).toBe(false);
    expect(localStorage.getItem(CHATS_KEY)).toBe("{broken");
    expect(storageHealth.get().saveFailure).toMatch(/could not be kept aside/);
    await settle();
    // The next save tries again; once a file is written the list is.
    bridge.setCommand("keep_unreadable_drawings", "/data/unreadable-drawings-1.json");
    const latest = [chat("latest", [page("p")])];
    saveChats(latest);
    await settle();
    expect(storedChats()).toEqual(latest);
    expect(storageHealth.get()).toMatchObject({ saveFailure: null, unreadable: { file: "/data/unreadable-drawings-1.json" } });
  });

  it("moves copies kept under backup keys to files, removing each key only once its file is written", async () => {
    const copies: Record<string, string> = {
      [CHATS_BACKUP_KEY]: "one",
      [`${CHATS_BACKUP_KEY}_2`]: "two",
      [`${CHATS_BACKUP_KEY}_7`]: "refused",
      [`${CHATS_BACKUP_KEY}_x`]: "not a backup key",
    };
    for (const [key, text] of Object.entries(copies)) localStorage.setItem(key, text);
    const later = deferred<string>();
    bridge.setCommand("keep_unreadable_drawings", ({ text }) => {
      files.push(String(text));
      if (text === "two") return later.promise;
      if (text === "refused") throw new Error("Read-only file system (os error 30)");
      return "/data/f.json";
    });
    loadChats();
    loadChats(); // a second read in the same start moves nothing twice
    await settle();
    expect(localStorage.getItem(CHATS_BACKUP_KEY)).toBeNull();
    expect(localStorage.getItem(`${CHATS_BACKUP_KEY}_2`)).toBe("two");
    later.resolve("/data/g.json");
    await settle();
    expect(files.sort()).toEqual(["one", "refused", "two"]);
    expect(Object.keys(localStorage).sort()).toEqual([`${CHATS_BACKUP_KEY}_7`, `${CHATS_BACKUP_KEY}_x`]);
    expect(errors).toHaveBeenCalledWith("Failed to move kept drawings to a file:", "Read-only file system (os error 30)");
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

  it("puts the migration off while an unreadable chat list is kept aside", async () => {
    localStorage.setItem(CHATS_KEY, "{broken");
    localStorage.setItem(LEGACY_ELEMENTS_KEY, "[]");
    expect(migrateLegacyData()).toBeNull();
    await settle();
    expect(files).toEqual(["{broken"]);
    expect(localStorage.getItem(LEGACY_ELEMENTS_KEY)).toBe("[]");
    expect(migrateLegacyData()).toHaveLength(1);
    expect(localStorage.getItem(LEGACY_ELEMENTS_KEY)).toBeNull();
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
