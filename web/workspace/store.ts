import { useCallback, useMemo, useRef, useState, type MutableRefObject } from "react";
import { confirm } from "../bridge";
import { repairElements } from "./sceneRepair";
import { BACKUP_KEY_PREFIX, keepBackup, storageHealth } from "./storageHealth";

// The editor's own element and view-state types stay out of the records: the
// store only copies them between the canvas and local storage.
export type SceneElement = Record<string, unknown>;
export type ViewState = Record<string, unknown>;

export interface PageRecord {
  id: string;
  title: string;
  timestamp: number;
  isPinned: boolean;
  elements: readonly SceneElement[];
  appState: ViewState;
  nextAutoNumber: number;
}

export interface ChatRecord {
  id: string;
  title: string;
  timestamp: number;
  pages: PageRecord[];
}

// What the store needs of the live canvas.
export interface CanvasHandle {
  getAppState(): object;
  getSceneElements(): readonly object[];
  updateScene(scene: { elements: readonly object[] }): void;
}

export const CHATS_KEY = "excalidraw_chats";
export const CHATS_BACKUP_KEY = BACKUP_KEY_PREFIX;
export const ACTIVE_CHAT_KEY = "excalidraw_active_chat";
export const ACTIVE_PAGE_KEY = "excalidraw_active_page";
export const LEGACY_PAGES_KEY = "excalidraw_pages";
export const LEGACY_STATE_KEY = "excalidrawState";
export const LEGACY_ELEMENTS_KEY = "excalidrawElements";

const DAY_MS = 86_400_000;

function randomPart(): string {
  return Math.random().toString(36).substring(2, 11);
}

export function formatShortDate(time: number): string {
  return new Date(time).toLocaleString("en-US", {
    month: "short",
    day: "numeric",
    hour: "numeric",
    minute: "2-digit",
    hour12: true,
  });
}

export function createPageRecord(): PageRecord {
  const now = Date.now();
  return {
    id: `page_${now}_${randomPart()}`,
    title: `Drawing ${formatShortDate(now)}`,
    timestamp: now,
    isPinned: false,
    elements: [],
    appState: {},
    nextAutoNumber: 1,
  };
}

function newChatShell(title: string, pages: PageRecord[]): ChatRecord {
  const now = Date.now();
  return { id: `chat_${now}_${randomPart()}`, title: title || `Chat ${formatShortDate(now)}`, timestamp: now, pages };
}

export function createChatRecord(): ChatRecord {
  return newChatShell("", [createPageRecord()]);
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

// A stored view state must be a plain object without `collaborators`: the
// editor expects a Map there and JSON can only give it an object.
function cleanViewState(value: unknown): ViewState {
  if (!isPlainObject(value)) return {};
  return "collaborators" in value ? withoutCollaborators(value) : value;
}

function withoutCollaborators(state: object): ViewState {
  const { collaborators: _dropped, ...rest } = state as ViewState;
  return rest;
}

// Reads one stored page. Damaged scene data is repaired rather than handed to
// the canvas, which would crash on it; `damaged` tells whether anything
// stored was lost or changed on the way.
function readPage(page: unknown): { page: PageRecord; damaged: boolean } {
  if (!isPlainObject(page)) throw new TypeError("A stored page is not an object");
  const record = page as unknown as PageRecord;
  const { elements, damaged } = repairElements(record.elements);
  const appState = cleanViewState(record.appState);
  const next = record.nextAutoNumber as number | null | undefined;
  return {
    page: { ...record, elements, appState, nextAutoNumber: next === undefined || next === null ? 1 : next },
    damaged,
  };
}

export function normalizePage(page: unknown): PageRecord {
  return readPage(page).page;
}

export interface PageGroups {
  pinned: PageRecord[];
  today: PageRecord[];
  thisWeek: PageRecord[];
  thisMonth: PageRecord[];
  older: PageRecord[];
}

export function groupPagesByAge(pages: readonly PageRecord[], now: number = Date.now()): PageGroups {
  const groups: PageGroups = { pinned: [], today: [], thisWeek: [], thisMonth: [], older: [] };
  for (const page of pages) {
    if (page.isPinned) {
      groups.pinned.push(page);
      continue;
    }
    const age = now - page.timestamp;
    if (age < DAY_MS) groups.today.push(page);
    else if (age < 7 * DAY_MS) groups.thisWeek.push(page);
    else if (age < 30 * DAY_MS) groups.thisMonth.push(page);
    else groups.older.push(page);
  }
  return groups;
}

// A failure (storage full or unavailable, a value JSON cannot hold) is
// logged and returned; the caller keeps its change in memory.
function writeItem(key: string, value: () => string, failure: string): unknown {
  try {
    localStorage.setItem(key, value());
    return null;
  } catch (error) {
    console.error(failure, error);
    return error ?? new Error("write failed");
  }
}

// The one writer of the drawings: the storage notice follows its outcome.
export function saveChats(chats: readonly ChatRecord[]): boolean {
  const error = writeItem(CHATS_KEY, () => JSON.stringify(chats), "Failed to save chats:");
  if (error) storageHealth.saveFailed(error);
  else storageHealth.saveSucceeded();
  return !error;
}

export function saveActiveChatId(id: string): boolean {
  return !writeItem(ACTIVE_CHAT_KEY, () => id, "Failed to save active chat ID:");
}

export function saveActivePageId(id: string): boolean {
  return !writeItem(ACTIVE_PAGE_KEY, () => id, "Failed to save active page ID:");
}

// The stored chat list, or null when nothing usable is stored. What cannot
// be read is kept aside first, so the next write does not destroy the only
// copy of the user's drawings.
function readStoredChats(): ChatRecord[] | null {
  let raw: string | null = null;
  try {
    raw = localStorage.getItem(CHATS_KEY);
    if (!raw) return null;
    const parsed: unknown = JSON.parse(raw);
    if (!Array.isArray(parsed) || !parsed.every((chat) => isPlainObject(chat) && Array.isArray(chat.pages))) {
      throw new TypeError("Stored chats are not a list of chats with pages");
    }
    const damagedPages: ChatRecord[] = [];
    const chats = (parsed as ChatRecord[]).map((chat) => {
      const read = chat.pages.map(readPage);
      const damaged = chat.pages.filter((_page, i) => read[i].damaged);
      if (damaged.length > 0) damagedPages.push({ ...chat, pages: damaged });
      return { ...chat, pages: read.map((r) => r.page) };
    });
    if (damagedPages.length > 0) storageHealth.unreadable(false, keepBackup(JSON.stringify(damagedPages)));
    return chats;
  } catch (error) {
    console.error("Failed to load chats:", error);
    if (raw) storageHealth.unreadable(true, keepBackup(raw));
    return null;
  }
}

export function loadChats(): ChatRecord[] {
  return readStoredChats() ?? [createChatRecord()];
}

function removeKeys(keys: readonly string[]): void {
  for (const key of keys) localStorage.removeItem(key);
}

// Appends the migrated chat after whatever is already stored and drops the
// legacy keys only once the list is safely written; a failed write leaves them
// for the next start.
function storeMigratedChat(chat: ChatRecord, activePageId: string, legacyKeys: readonly string[]): ChatRecord[] | null {
  const list = [...(readStoredChats() ?? []), chat];
  if (!saveChats(list)) return null;
  removeKeys(legacyKeys);
  saveActiveChatId(chat.id);
  saveActivePageId(activePageId);
  return list;
}

export function migrateLegacyData(): ChatRecord[] | null {
  try {
    const pagesText = localStorage.getItem(LEGACY_PAGES_KEY);
    const activePageText = localStorage.getItem(ACTIVE_PAGE_KEY);
    if (pagesText !== null) {
      const parsed: unknown = JSON.parse(pagesText);
      if (!Array.isArray(parsed)) throw new TypeError(`${LEGACY_PAGES_KEY} is not a list`);
      const pages = parsed.map(normalizePage);
      if (pages.length > 0) {
        const chat = newChatShell("Migrated Chat", pages);
        const activePageId = activePageText ? activePageText : pages[0].id;
        return storeMigratedChat(chat, activePageId, [LEGACY_PAGES_KEY, ACTIVE_PAGE_KEY]);
      }
    }

    const stateText = localStorage.getItem(LEGACY_STATE_KEY);
    const elementsText = localStorage.getItem(LEGACY_ELEMENTS_KEY);
    if (stateText !== null || elementsText !== null) {
      const fresh = createPageRecord();
      const page = normalizePage({
        ...fresh,
        title: "Migrated Drawing",
        elements: elementsText !== null ? JSON.parse(elementsText) : fresh.elements,
        appState: stateText !== null ? JSON.parse(stateText) : fresh.appState,
      });
      const chat = newChatShell("Migrated Chat", [page]);
      return storeMigratedChat(chat, page.id, [LEGACY_STATE_KEY, LEGACY_ELEMENTS_KEY]);
    }
    return null;
  } catch (error) {
    console.error("Failed to migrate legacy data:", error);
    return null;
  }
}

function replacePage(
  chats: readonly ChatRecord[],
  chatId: string,
  pageId: string,
  change: (page: PageRecord) => PageRecord,
): ChatRecord[] {
  return chats.map((chat) =>
    chat.id !== chatId
      ? chat
      : { ...chat, pages: chat.pages.map((page) => (page.id === pageId ? change(page) : page)) },
  );
}

export interface PageStore {
  chats: ChatRecord[];
  activeChatId: string;
  activePageId: string;
  activeChat: ChatRecord | null;
  activePage: PageRecord | null;
  // Grows whenever the store itself replaces the active page's elements
  // (a dropped marker, a clear), the only times the canvas must follow it.
  sceneRevision: number;
  excalidrawAPI: CanvasHandle | null;
  excalidrawAPIRef: MutableRefObject<CanvasHandle | null>;
  setExcalidrawAPI: (api: CanvasHandle | null) => void;
  currentChatRef: MutableRefObject<string>;
  currentPageRef: MutableRefObject<string>;
  initChats: (migrated: ChatRecord[] | null) => void;
  saveCurrentPage: () => ChatRecord[];
  clearCurrentPage: () => Promise<void>;
  updateActivePageData: (change: (page: PageRecord) => PageRecord) => void;
  handleSelectChat: (id: string) => void;
  handleNewChat: () => void;
  handleDeleteChat: (id: string) => void;
  handleRenameChat: (id: string, title: string) => void;
  handleSelectPage: (id: string) => void;
  handleNewPage: () => void;
  handleDeletePage: (id: string) => void;
  handleTogglePin: (id: string) => void;
  handleRenamePage: (id: string, title: string) => void;
  migrateLegacyData: () => ChatRecord[] | null;
}

export function usePageStore(): PageStore {
  const [chats, setChatsState] = useState<ChatRecord[]>([]);
  const [activeChatId, setActiveChatIdState] = useState("");
  const [activePageId, setActivePageIdState] = useState("");
  const [sceneRevision, setSceneRevision] = useState(0);
  const [excalidrawAPI, setExcalidrawAPIState] = useState<CanvasHandle | null>(null);

  // The mirrors are written together with the state, so a handler that runs
  // right after a change (or was created before it) sees the new values.
  const chatsRef = useRef<ChatRecord[]>([]);
  const excalidrawAPIRef = useRef<CanvasHandle | null>(null);
  const currentChatRef = useRef("");
  const currentPageRef = useRef("");

  const setChats = useCallback((next: ChatRecord[]) => {
    chatsRef.current = next;
    setChatsState(next);
  }, []);

  const setExcalidrawAPI = useCallback((api: CanvasHandle | null) => {
    excalidrawAPIRef.current = api;
    setExcalidrawAPIState(api);
  }, []);

  const setActive = useCallback(
    (chatId: string, pageId: string) => {
      currentChatRef.current = chatId;
      setActiveChatIdState(chatId);
      if (currentPageRef.current !== pageId) {
        // The old page's canvas is going away; until the new one hands over
        // its handle, a save must not copy the old scene into the new page.
        setExcalidrawAPI(null);
      }
      currentPageRef.current = pageId;
      setActivePageIdState(pageId);
    },
    [setExcalidrawAPI],
  );

  const initChats = useCallback(
    (migrated: ChatRecord[] | null) => {
      const base = migrated ?? loadChats();
      const chat = createChatRecord();
      setChats([chat, ...base]);
      setActive(chat.id, chat.pages[0].id);
    },
    [setChats, setActive],
  );

  const saveCurrentPage = useCallback((): ChatRecord[] => {
    const api = excalidrawAPIRef.current;
    const chatId = currentChatRef.current;
    const pageId = currentPageRef.current;
    if (!api || !chatId || !pageId) return chatsRef.current;
    const appState = withoutCollaborators(api.getAppState());
    const elements = api.getSceneElements() as readonly SceneElement[];
    const next = replacePage(chatsRef.current, chatId, pageId, (page) => ({ ...page, elements, appState }));
    setChats(next);
    saveChats(next);
    return next;
  }, [setChats]);

  const clearCurrentPage = useCallback(async () => {
    let accepted: boolean;
    try {
      accepted = await confirm("Are you sure you want to clear the canvas? This cannot be undone.", {
        title: "Clear Canvas",
        kind: "warning",
      });
    } catch (error) {
      console.error("Failed to ask for confirmation:", error);
      return;
    }
    if (!accepted) return;
    excalidrawAPIRef.current?.updateScene({ elements: [] });
    const next = replacePage(chatsRef.current, currentChatRef.current, currentPageRef.current, (page) => ({
      ...page,
      elements: [],
      appState: {},
    }));
    setChats(next);
    setSceneRevision((revision) => revision + 1);
    saveChats(next);
  }, [setChats]);

  const updateActivePageData = useCallback(
    (change: (page: PageRecord) => PageRecord) => {
      let elementsReplaced = false;
      const next = replacePage(chatsRef.current, currentChatRef.current, currentPageRef.current, (page) => {
        const updated = change(page);
        elementsReplaced = updated.elements !== page.elements;
        return updated;
      });
      setChats(next);
      if (elementsReplaced) setSceneRevision((revision) => revision + 1);
      saveChats(next);
    },
    [setChats],
  );

  const handleSelectChat = useCallback(
    (id: string) => {
      if (id === currentChatRef.current) return;
      const list = saveCurrentPage();
      const chat = list.find((candidate) => candidate.id === id);
      if (!chat || chat.pages.length === 0) return;
      setActive(chat.id, chat.pages[0].id);
      saveActiveChatId(chat.id);
      saveActivePageId(chat.pages[0].id);
    },
    [saveCurrentPage, setActive],
  );

  const handleNewChat = useCallback(() => {
    const list = saveCurrentPage();
    const chat = createChatRecord();
    const next = [chat, ...list];
    setChats(next);
    setActive(chat.id, chat.pages[0].id);
    saveChats(next);
    saveActiveChatId(chat.id);
    saveActivePageId(chat.pages[0].id);
  }, [saveCurrentPage, setChats, setActive]);

  const handleDeleteChat = useCallback(
    (id: string) => {
      const list = chatsRef.current;
      if (list.length <= 1) return;
      const next = list.filter((chat) => chat.id !== id);
      setChats(next);
      if (id === currentChatRef.current && next.length > 0) {
        const first = next[0];
        const pageId = first.pages[0]?.id ?? "";
        setActive(first.id, pageId);
        saveActiveChatId(first.id);
        saveActivePageId(pageId);
      }
      saveChats(next);
    },
    [setChats, setActive],
  );

  const handleRenameChat = useCallback(
    (id: string, title: string) => {
      const next = chatsRef.current.map((chat) => (chat.id === id ? { ...chat, title } : chat));
      setChats(next);
      saveChats(next);
    },
    [setChats],
  );

  const handleSelectPage = useCallback(
    (id: string) => {
      if (id === currentPageRef.current) return;
      saveCurrentPage();
      setActive(currentChatRef.current, id);
      saveActivePageId(id);
    },
    [saveCurrentPage, setActive],
  );

  const findActiveChat = (list: readonly ChatRecord[]) => list.find((chat) => chat.id === currentChatRef.current);

  const handleNewPage = useCallback(() => {
    if (!findActiveChat(chatsRef.current)) return;
    const list = saveCurrentPage();
    const page = createPageRecord();
    const chatId = currentChatRef.current;
    const next = list.map((chat) => (chat.id === chatId ? { ...chat, pages: [...chat.pages, page] } : chat));
    setChats(next);
    setActive(chatId, page.id);
    saveChats(next);
    saveActivePageId(page.id);
  }, [saveCurrentPage, setChats, setActive]);

  const handleDeletePage = useCallback(
    (id: string) => {
      const chat = findActiveChat(chatsRef.current);
      if (!chat || chat.pages.length <= 1) return;
      const pages = chat.pages.filter((page) => page.id !== id);
      const next = chatsRef.current.map((candidate) => (candidate.id === chat.id ? { ...chat, pages } : candidate));
      setChats(next);
      if (id === currentPageRef.current) {
        setActive(chat.id, pages[0].id);
        saveActivePageId(pages[0].id);
      }
      saveChats(next);
    },
    [setChats, setActive],
  );

  const changeActiveChatPage = useCallback(
    (id: string, change: (page: PageRecord) => PageRecord) => {
      if (!findActiveChat(chatsRef.current)) return;
      const next = replacePage(chatsRef.current, currentChatRef.current, id, change);
      setChats(next);
      saveChats(next);
    },
    [setChats],
  );

  const handleTogglePin = useCallback(
    (id: string) => changeActiveChatPage(id, (page) => ({ ...page, isPinned: !page.isPinned })),
    [changeActiveChatPage],
  );

  const handleRenamePage = useCallback(
    (id: string, title: string) => changeActiveChatPage(id, (page) => ({ ...page, title })),
    [changeActiveChatPage],
  );

  const activeChat = useMemo(() => chats.find((chat) => chat.id === activeChatId) ?? null, [chats, activeChatId]);
  const activePage = useMemo(
    () => activeChat?.pages.find((page) => page.id === activePageId) ?? null,
    [activeChat, activePageId],
  );

  return {
    chats,
    activeChatId,
    activePageId,
    activeChat,
    activePage,
    sceneRevision,
    excalidrawAPI,
    excalidrawAPIRef,
    setExcalidrawAPI,
    currentChatRef,
    currentPageRef,
    initChats,
    saveCurrentPage,
    clearCurrentPage,
    updateActivePageData,
    handleSelectChat,
    handleNewChat,
    handleDeleteChat,
    handleRenameChat,
    handleSelectPage,
    handleNewPage,
    handleDeletePage,
    handleTogglePin,
    handleRenamePage,
    migrateLegacyData,
  };
}
