// The page book in the origin's local storage: the chat list and the open
// chat and page, the two earlier formats read once, and a copy of what could
// not be read.
import {
  createChatRecord,
  holdsPage,
  isPlainObject,
  migrateLegacy,
  readPage,
  type ChatRecord,
  type MigratedChat,
  type OpenIds,
  type PageBook,
} from "./pageBook";
import { storageHealth } from "./storageHealth";

export const CHATS_KEY = "excalidraw_chats";
export const CHATS_BACKUP_KEY = "excalidraw_chats_backup";
export const ACTIVE_CHAT_KEY = "excalidraw_active_chat";
export const ACTIVE_PAGE_KEY = "excalidraw_active_page";
export const LEGACY_PAGES_KEY = "excalidraw_pages";
export const LEGACY_STATE_KEY = "excalidrawState";
export const LEGACY_ELEMENTS_KEY = "excalidrawElements";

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

function backupKey(n: number): string {
  return n === 1 ? CHATS_BACKUP_KEY : `${CHATS_BACKUP_KEY}_${n}`;
}

// Keeps text that is about to be replaced under a backup key of its own:
// the first free one of excalidraw_chats_backup, excalidraw_chats_backup_2,
// ..., never over an earlier backup. Text already kept is not kept twice.
// Returns the key, or null when the text could not be written.
function keepBackup(text: string): string | null {
  try {
    let n = 1;
    for (let kept = localStorage.getItem(backupKey(n)); kept !== null; kept = localStorage.getItem(backupKey(++n))) {
      if (kept === text) return backupKey(n);
    }
    localStorage.setItem(backupKey(n), text);
    return backupKey(n);
  } catch (error) {
    console.error("Failed to back up stored chats:", error);
    return null;
  }
}

// Writes what differs between two books. The stored ids should always name
// stored records: a list that brings the newly open page goes before the ids,
// a list that drops the page open before goes after them.
export function saveBookChanges(before: PageBook, after: PageBook): void {
  const saveIds = () => {
    if (after.activeChatId !== before.activeChatId) saveActiveChatId(after.activeChatId);
    if (after.activePageId !== before.activePageId) saveActivePageId(after.activePageId);
  };
  const listChanged = after.chats !== before.chats;
  const listFirst = !holdsPage(before.chats, after.activePageId);
  if (listChanged && listFirst) saveChats(after.chats);
  saveIds();
  if (listChanged && !listFirst) saveChats(after.chats);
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

export function loadOpenIds(): OpenIds {
  try {
    return { chatId: localStorage.getItem(ACTIVE_CHAT_KEY), pageId: localStorage.getItem(ACTIVE_PAGE_KEY) };
  } catch (error) {
    console.error("Failed to load the open chat and page:", error);
    return { chatId: null, pageId: null };
  }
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

const LEGACY_KEYS: Record<MigratedChat["format"], readonly string[]> = {
  pages: [LEGACY_PAGES_KEY, ACTIVE_PAGE_KEY],
  drawing: [LEGACY_STATE_KEY, LEGACY_ELEMENTS_KEY],
};

export function migrateLegacyData(): ChatRecord[] | null {
  try {
    const migrated = migrateLegacy({
      pages: localStorage.getItem(LEGACY_PAGES_KEY),
      activePage: localStorage.getItem(ACTIVE_PAGE_KEY),
      viewState: localStorage.getItem(LEGACY_STATE_KEY),
      elements: localStorage.getItem(LEGACY_ELEMENTS_KEY),
    });
    if (!migrated) return null;
    return storeMigratedChat(migrated.chat, migrated.activePageId, LEGACY_KEYS[migrated.format]);
  } catch (error) {
    console.error("Failed to migrate legacy data:", error);
    return null;
  }
}
