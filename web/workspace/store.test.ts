import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installMockBridge, type MockBridge } from "../test/mockBridge";
import { makeCanvas } from "../test/fakeEditor";

vi.mock("@excalidraw/excalidraw", () => import("../test/fakeEditor"));
import {
  ACTIVE_CHAT_KEY,
  ACTIVE_PAGE_KEY,
  CHATS_BACKUP_KEY,
  CHATS_KEY,
  LEGACY_ELEMENTS_KEY,
  LEGACY_PAGES_KEY,
  LEGACY_STATE_KEY,
  groupPagesByAge,
  loadChats,
  migrateLegacyData,
  usePageStore,
  type ChatRecord,
  type PageRecord,
} from "./store";
import { storageHealth } from "./storageHealth";

const DAY = 86_400_000;

function page(id: string, extra: Partial<PageRecord> = {}): PageRecord {
  return { id, title: id, timestamp: 1_700_000_000_000, isPinned: false, elements: [], appState: {}, nextAutoNumber: 1, ...extra };
}

function chat(id: string, pages: PageRecord[]): ChatRecord {
  return { id, title: id, timestamp: 1_700_000_000_000, pages };
}

function storedChats(): ChatRecord[] {
  return JSON.parse(localStorage.getItem(CHATS_KEY) ?? "null");
}

// Makes writes of one key fail, as a full storage does.
function failWritesOf(key: string) {
  const original = Storage.prototype.setItem;
  return vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, k: string, v: string) {
    if (k === key) throw new DOMException("quota exceeded", "QuotaExceededError");
    original.call(this, k, v);
  });
}

let errors: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  localStorage.clear();
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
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

describe("the store hook", () => {
  let bridge: MockBridge;
  beforeEach(() => {
    bridge = installMockBridge({ "plugin:dialog|confirm": true });
  });
  afterEach(() => bridge.uninstall());

  // A started store over the given stored list, with a canvas attached.
  function startStore(stored?: ChatRecord[]) {
    if (stored) localStorage.setItem(CHATS_KEY, JSON.stringify(stored));
    const hook = renderHook(() => usePageStore());
    act(() => hook.result.current.initChats(hook.result.current.migrateLegacyData()));
    const canvas = makeCanvas();
    act(() => hook.result.current.setExcalidrawAPI(canvas));
    return { hook, canvas, store: () => hook.result.current };
  }

  it("makes a new chat active at every start and writes nothing yet", () => {
    const { store } = startStore();
    expect(store().chats).toHaveLength(2);
    expect(store().activeChatId).toBe(store().chats[0].id);
    expect(store().activePage).toBe(store().chats[0].pages[0]);
    expect(store().activePage!.title).toMatch(/^Drawing /);
    expect(localStorage.length).toBe(0);

    localStorage.clear();
    const second = startStore([chat("old", [page("op")])]).store;
    expect(second().chats.map((c) => c.id).slice(1)).toEqual(["old"]);
  });

  it("keeps a drawing in the page that was left for a new page or a new chat", () => {
    const { store, canvas } = startStore();
    const firstPage = store().activePageId;
    canvas.elements = [{ id: "stroke" }];
    act(() => store().handleNewPage());
    expect(store().activePageId).not.toBe(firstPage);
    const left = storedChats()[0].pages.find((p) => p.id === firstPage)!;
    expect(left.elements).toEqual([{ id: "stroke" }]);
    expect(left.appState).not.toHaveProperty("collaborators");
    expect(localStorage.getItem(ACTIVE_PAGE_KEY)).toBe(store().activePageId);

    const chatBefore = store().activeChatId;
    const newCanvas = makeCanvas({ elements: [{ id: "second" }] });
    act(() => store().setExcalidrawAPI(newCanvas));
    act(() => store().handleNewChat());
    expect(storedChats()[0].id).toBe(store().activeChatId);
    const previous = storedChats().find((c) => c.id === chatBefore)!;
    expect(previous.pages.map((p) => p.elements)).toEqual([[{ id: "stroke" }], [{ id: "second" }]]);
  });

  it("never saves the old canvas into a newly selected page before its own canvas arrives", () => {
    const { store, canvas } = startStore();
    act(() => store().handleNewPage());
    const newPage = store().activePageId;
    expect(store().excalidrawAPIRef.current).toBeNull();
    canvas.elements = [{ id: "late" }];
    act(() => {
      store().saveCurrentPage();
    });
    expect(store().activePage!.id).toBe(newPage);
    expect(store().activePage!.elements).toEqual([]);
  });

  it("does not save or write when the active chat or page is selected again", () => {
    const { store } = startStore();
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    act(() => store().handleSelectChat(store().activeChatId));
    act(() => store().handleSelectPage(store().activePageId));
    expect(setItem).not.toHaveBeenCalled();
  });

  it("opens the first page of a selected chat and writes list, chat, page in that order", () => {
    const { store } = startStore([chat("old", [page("o1"), page("o2")])]);
    const keys: string[] = [];
    const original = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, k: string, v: string) {
      keys.push(k);
      original.call(this, k, v);
    });
    act(() => store().handleSelectChat("old"));
    expect([store().activeChatId, store().activePageId]).toEqual(["old", "o1"]);
    expect(keys).toEqual([CHATS_KEY, ACTIVE_CHAT_KEY, ACTIVE_PAGE_KEY]);
  });

  it("deletes pages and chats but never the last one", () => {
    const { store } = startStore();
    const onlyPage = store().activePageId;
    act(() => store().handleDeletePage(onlyPage));
    expect(store().activePageId).toBe(onlyPage);

    act(() => store().handleNewPage());
    act(() => store().handleNewPage());
    const [first, second, third] = store().activeChat!.pages.map((p) => p.id);
    act(() => store().handleDeletePage(second));
    expect(store().activePageId).toBe(third);
    act(() => store().handleDeletePage(third));
    expect(store().activePageId).toBe(first);
    expect(storedChats()[0].pages.map((p) => p.id)).toEqual([first]);

    const activeChat = store().activeChatId;
    act(() => store().handleDeleteChat(activeChat));
    expect(store().chats).toHaveLength(1);
    expect(store().activeChatId).not.toBe(activeChat);
    expect(localStorage.getItem(ACTIVE_CHAT_KEY)).toBe(store().activeChatId);
    act(() => store().handleDeleteChat(store().activeChatId));
    expect(store().chats).toHaveLength(1);
  });

  it("pins and renames without replacing the scene and writes even an unchanged title", () => {
    const { store } = startStore();
    const id = store().activePageId;
    const revision = store().sceneRevision;
    act(() => store().handleTogglePin(id));
    expect(storedChats()[0].pages[0].isPinned).toBe(true);
    localStorage.removeItem(CHATS_KEY);
    act(() => store().handleRenamePage(id, store().activePage!.title));
    expect(storedChats()[0].pages[0].title).toBe(store().activePage!.title);
    act(() => store().handleRenameChat(store().activeChatId, "Talk"));
    expect(storedChats()[0].title).toBe("Talk");
    act(() => store().updateActivePageData((p) => ({ ...p, nextAutoNumber: 1 })));
    expect(store().sceneRevision).toBe(revision);
    act(() => store().updateActivePageData((p) => ({ ...p, elements: [{ id: "m" }], nextAutoNumber: 2 })));
    expect(store().sceneRevision).toBe(revision + 1);
    expect(storedChats()[0].pages[0]).toMatchObject({ elements: [{ id: "m" }], nextAutoNumber: 2 });
  });

  it("clears only after the platform's confirmation, keeping the counter", async () => {
    const { store, canvas } = startStore();
    act(() => store().updateActivePageData((p) => ({ ...p, elements: [{ id: "x" }], appState: { a: 1 }, nextAutoNumber: 5 })));
    canvas.elements = [{ id: "x" }];

    bridge.setCommand("plugin:dialog|confirm", false);
    await act(() => store().clearCurrentPage());
    expect(canvas.elements).toEqual([{ id: "x" }]);
    expect(storedChats()[0].pages[0].elements).toEqual([{ id: "x" }]);

    bridge.setCommand("plugin:dialog|confirm", () => {
      throw new Error("no dialog");
    });
    await act(() => store().clearCurrentPage());
    expect(canvas.elements).toEqual([{ id: "x" }]);

    bridge.setCommand("plugin:dialog|confirm", true);
    await act(() => store().clearCurrentPage());
    expect(canvas.updateScene).toHaveBeenCalledWith({ elements: [] });
    expect(storedChats()[0].pages[0]).toMatchObject({ elements: [], appState: {}, nextAutoNumber: 5 });
    expect(bridge.callsOf("plugin:dialog|confirm")[0]).toEqual({
      message: "Are you sure you want to clear the canvas? This cannot be undone.",
      title: "Clear Canvas",
      kind: "warning",
    });
  });

  it("keeps the change in memory when a write fails", () => {
    const { store } = startStore();
    failWritesOf(CHATS_KEY);
    act(() => store().handleRenameChat(store().activeChatId, "Kept"));
    expect(store().activeChat!.title).toBe("Kept");
    expect(errors).toHaveBeenCalledWith("Failed to save chats:", expect.anything());
  });
});
