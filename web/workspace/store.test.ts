import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installMockBridge, type MockBridge } from "../test/mockBridge";
import { makeCanvas } from "../test/fakeEditor";
import { chat, failWritesOf, page, recordWrittenKeys, silenceErrors, storedChats } from "../test/pageRecords";
import type { ChatRecord } from "./pageBook";
import { ACTIVE_CHAT_KEY, ACTIVE_PAGE_KEY, CHATS_KEY } from "./pageStorage";
import { usePageStore } from "./store";

vi.mock("@excalidraw/excalidraw", () => import("../test/fakeEditor"));

let errors: ReturnType<typeof silenceErrors>;

beforeEach(() => {
  localStorage.clear();
  errors = silenceErrors();
});

describe("the store hook", () => {
  let bridge: MockBridge;
  beforeEach(() => {
    bridge = installMockBridge({ "plugin:dialog|confirm": true });
  });
  afterEach(() => bridge.uninstall());

  // A started store over the given stored list, with a canvas attached.
  function startStore(stored?: ChatRecord[], resumed = false) {
    if (stored) localStorage.setItem(CHATS_KEY, JSON.stringify(stored));
    const hook = renderHook(() => usePageStore());
    act(() => hook.result.current.initChats(hook.result.current.migrateLegacyData(), resumed));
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

  it("carries on with the open page after the page process ended, adding no chat and writing nothing", () => {
    localStorage.setItem(CHATS_KEY, JSON.stringify([chat("new", [page("n1")]), chat("old", [page("o1"), page("o2")])]));
    localStorage.setItem(ACTIVE_CHAT_KEY, "old");
    localStorage.setItem(ACTIVE_PAGE_KEY, "o2");
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    const { store } = startStore(undefined, true);
    expect(store().chats.map((c) => c.id)).toEqual(["new", "old"]);
    expect([store().activeChatId, store().activePageId]).toEqual(["old", "o2"]);
    expect(setItem).not.toHaveBeenCalled();
  });

  it("records the open chat and page with the first write after a start, after the list", () => {
    localStorage.setItem(ACTIVE_CHAT_KEY, "old");
    localStorage.setItem(ACTIVE_PAGE_KEY, "o1");
    const { store, canvas } = startStore([chat("old", [page("o1")])]);
    const keys = recordWrittenKeys();
    canvas.elements = [{ id: "stroke" }];
    act(() => {
      store().saveCurrentPage();
    });
    expect(keys).toEqual([CHATS_KEY, ACTIVE_CHAT_KEY, ACTIVE_PAGE_KEY]);

    const resumed = startStore(undefined, true).store;
    expect([resumed().activeChatId, resumed().activePageId]).toEqual([store().activeChatId, store().activePageId]);
    expect(resumed().activePage!.elements).toEqual([{ id: "stroke" }]);
    expect(resumed().chats).toHaveLength(2);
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
    expect(store().excalidrawAPI).toBeNull();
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
    const keys = recordWrittenKeys();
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
