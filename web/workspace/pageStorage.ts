// The page book in the origin's local storage: the chat list and the open
// chat and page, the two earlier formats read once, and a copy of what could
// not be read, kept as a file of its own outside the storage.
import { invoke } from "../bridge";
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
import { storageJson } from "./storageText";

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

// While stored drawings that could not be read wait to be kept aside, the
// list stays unwritten so that it cannot replace the only copy of them: the
// latest list waits in `held`. `stuck` says why, when they could be kept
// nowhere; each save then tries again.
interface Keeping {
  held: readonly ChatRecord[] | null;
  stuck: Error | null;
  retry: () => void;
}
let keeping: Keeping | null = null;

// The one writer of the drawings: the storage notice follows its outcome.
export function saveChats(chats: readonly ChatRecord[]): boolean {
  if (keeping) {
    keeping.held = chats;
    if (keeping.stuck) {
      storageHealth.saveFailed(keeping.stuck);
      keeping.retry();
    }
    return false;
  }
  const error = writeItem(CHATS_KEY, () => storageJson(chats), "Failed to save chats:");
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

const KEEP_COMMAND = "keep_unreadable_drawings";
const BACKUP_KEY_PATTERN = new RegExp(`^${CHATS_BACKUP_KEY}(_[0-9]+)?$`);

function keepInFile(text: string): Promise<string> {
  return invoke<string>(KEEP_COMMAND, { text });
}

function describeError(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// Stored text that could not be read goes to a file of its own. Until the
// file is written nothing replaces the stored text; then the latest list is
// written (or, when nothing changed meanwhile, the repaired one, or no list
// at all). When no file can be written the text is kept under a backup key
// instead, moved to a file at a later start; when that fails too, the stored
// text stays where it is and every save of the list says so and tries again.
function keepAside(kept: string, whole: boolean, stored: string, repaired: readonly ChatRecord[] | null): void {
  if (keeping) return;
  let trying = false;
  const attempt = () => {
    if (trying) return;
    trying = true;
    keepInFile(kept).then(
      (file) => {
        storageHealth.unreadable({ whole, file, key: null, failure: null });
        release();
      },
      (error: unknown) => {
        console.error("Failed to keep unreadable drawings in a file:", error);
        trying = false;
        const key = keepBackup(kept);
        if (key || !state.stuck) storageHealth.unreadable({ whole, file: null, key, failure: describeError(error) });
        if (key) {
          release();
          return;
        }
        state.stuck = new Error("the drawings that could not be read could not be kept aside, so nothing is saved over them");
        if (state.held) storageHealth.saveFailed(state.stuck);
      },
    );
  };
  const state: Keeping = { held: null, stuck: null, retry: attempt };
  const release = () => {
    keeping = null;
    const list = state.held ?? repaired;
    if (list) saveChats(list);
    else if (localStorage.getItem(CHATS_KEY) === stored) localStorage.removeItem(CHATS_KEY);
  };
  keeping = state;
  attempt();
}

// Copies kept under backup keys by earlier versions, or when no file could
// be written, move to files; each key goes only once its file is written.
const moving = new Set<string>();
async function moveBackupKeysToFiles(): Promise<void> {
  const keys: string[] = [];
  for (let i = 0; i < localStorage.length; i++) {
    const key = localStorage.key(i);
    if (key && BACKUP_KEY_PATTERN.test(key) && !moving.has(key)) keys.push(key);
  }
  for (const key of keys) moving.add(key);
  for (const key of keys) {
    try {
      const text = localStorage.getItem(key);
      if (text !== null) {
        await keepInFile(text);
        if (localStorage.getItem(key) === text) localStorage.removeItem(key);
      }
    } catch (error) {
      console.error("Failed to move kept drawings to a file:", error);
    } finally {
      moving.delete(key);
    }
  }
}

// Keeps text under a backup key of its own: the first free one of
// excalidraw_chats_backup, excalidraw_chats_backup_2, ..., never over an
// earlier backup. Text already kept is not kept twice. Returns the key, or
// null when the text could not be written.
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
  void moveBackupKeysToFiles();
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
    if (damagedPages.length > 0) keepAside(JSON.stringify(damagedPages), false, raw, chats);
    return chats;
  } catch (error) {
    console.error("Failed to load chats:", error);
    if (raw) keepAside(raw, true, raw, null);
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
  // Unreadable drawings being kept aside hold every write: migrate next time.
  if (keeping || !saveChats(list)) return null;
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
