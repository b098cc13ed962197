import { repairElements } from "./sceneRepair";

// The user's drawings as a plain value: chats of pages, and which chat and
// page are open. Every change is a function from one book to the next; a
// change that does not apply returns the book it was given.

// The editor's own element and view-state types stay out of the records: the
// book only copies them between the canvas and storage.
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

export interface PageBook {
  chats: ChatRecord[];
  activeChatId: string;
  activePageId: string;
}

export const EMPTY_BOOK: PageBook = { chats: [], activeChatId: "", activePageId: "" };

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

function newChat(title: string, pages: PageRecord[]): ChatRecord {
  const now = Date.now();
  return { id: `chat_${now}_${randomPart()}`, title: title || `Chat ${formatShortDate(now)}`, timestamp: now, pages };
}

export function createChatRecord(): ChatRecord {
  return newChat("", [createPageRecord()]);
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

function withoutCollaborators(state: object): ViewState {
  const { collaborators: _dropped, ...rest } = state as ViewState;
  return rest;
}

// A stored view state must be a plain object without `collaborators`: the
// editor expects a Map there and JSON can only give it an object.
function cleanViewState(value: unknown): ViewState {
  if (!isPlainObject(value)) return {};
  return "collaborators" in value ? withoutCollaborators(value) : value;
}

// Reads one stored page. Damaged scene data is repaired rather than handed to
// the canvas, which would crash on it; `damaged` tells whether anything
// stored was lost or changed on the way.
export function readPage(page: unknown): { page: PageRecord; damaged: boolean } {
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

// The two earlier formats as stored: a list of pages with the id of the
// open one, and, older still, the view state and elements of one drawing.
export interface LegacyDrawings {
  pages: string | null;
  activePage: string | null;
  viewState: string | null;
  elements: string | null;
}

export interface MigratedChat {
  format: "pages" | "drawing";
  chat: ChatRecord;
  activePageId: string;
}

// One chat made of the earlier format found first; an empty page list counts
// as none. Throws on stored text that cannot be read.
export function migrateLegacy(stored: LegacyDrawings): MigratedChat | null {
  if (stored.pages !== null) {
    const parsed: unknown = JSON.parse(stored.pages);
    if (!Array.isArray(parsed)) throw new TypeError("The stored pages are not a list");
    const pages = parsed.map(normalizePage);
    if (pages.length > 0) {
      return { format: "pages", chat: newChat("Migrated Chat", pages), activePageId: stored.activePage || pages[0].id };
    }
  }
  if (stored.viewState === null && stored.elements === null) return null;
  const fresh = createPageRecord();
  const page = normalizePage({
    ...fresh,
    title: "Migrated Drawing",
    elements: stored.elements !== null ? JSON.parse(stored.elements) : fresh.elements,
    appState: stored.viewState !== null ? JSON.parse(stored.viewState) : fresh.appState,
  });
  return { format: "drawing", chat: newChat("Migrated Chat", [page]), activePageId: page.id };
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

export function activeChatOf(book: PageBook): ChatRecord | null {
  return book.chats.find((chat) => chat.id === book.activeChatId) ?? null;
}

export function activePageOf(book: PageBook): PageRecord | null {
  return activeChatOf(book)?.pages.find((page) => page.id === book.activePageId) ?? null;
}

export function holdsPage(chats: readonly ChatRecord[], pageId: string): boolean {
  return chats.some((chat) => chat.pages.some((page) => page.id === pageId));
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

// Which chat and page were open, as stored; null where nothing is stored.
export interface OpenIds {
  chatId: string | null;
  pageId: string | null;
}

// The stored list with the page that was open, in whichever chat holds it,
// else with the first page of the chat that was open; null when the ids name
// nothing stored.
function reopenBook(stored: readonly ChatRecord[], { chatId, pageId }: OpenIds): PageBook | null {
  const opened = (chat: ChatRecord, page: PageRecord): PageBook => ({
    chats: [...stored],
    activeChatId: chat.id,
    activePageId: page.id,
  });
  for (const chat of stored) {
    const page = chat.pages.find((candidate) => candidate.id === pageId);
    if (page) return opened(chat, page);
  }
  const chat = stored.find((candidate) => candidate.id === chatId && candidate.pages.length > 0);
  return chat ? opened(chat, chat.pages[0]) : null;
}

// The book a page load begins with. Each start opens a new chat in front of
// what was stored. A page loaded again after its process ended (`open`
// given) carries on where it was instead; when the stored ids name nothing
// stored, nothing was saved since the start that made them, and the load
// begins as a start does.
export function startBook(stored: readonly ChatRecord[], open: OpenIds | null = null): PageBook {
  const reopened = open && reopenBook(stored, open);
  if (reopened) return reopened;
  const chat = createChatRecord();
  return { chats: [chat, ...stored], activeChatId: chat.id, activePageId: chat.pages[0].id };
}

// Rewrites the open page, wherever its chat stands in the list.
export function changeActivePage(book: PageBook, change: (page: PageRecord) => PageRecord): PageBook {
  return { ...book, chats: replacePage(book.chats, book.activeChatId, book.activePageId, change) };
}

// Copies the live canvas into the open page.
export function storeScene(book: PageBook, elements: readonly SceneElement[], viewState: object): PageBook {
  if (!book.activeChatId || !book.activePageId) return book;
  const appState = withoutCollaborators(viewState);
  return changeActivePage(book, (page) => ({ ...page, elements, appState }));
}

export function clearActivePage(book: PageBook): PageBook {
  return changeActivePage(book, (page) => ({ ...page, elements: [], appState: {} }));
}

// A selected chat opens at its first page.
export function selectChat(book: PageBook, id: string): PageBook {
  if (id === book.activeChatId) return book;
  const chat = book.chats.find((candidate) => candidate.id === id);
  if (!chat || chat.pages.length === 0) return book;
  return { ...book, activeChatId: chat.id, activePageId: chat.pages[0].id };
}

export function addChat(book: PageBook): PageBook {
  const chat = createChatRecord();
  return { chats: [chat, ...book.chats], activeChatId: chat.id, activePageId: chat.pages[0].id };
}

export function deleteChat(book: PageBook, id: string): PageBook {
  if (book.chats.length <= 1) return book;
  const chats = book.chats.filter((chat) => chat.id !== id);
  if (id !== book.activeChatId || chats.length === 0) return { ...book, chats };
  return { chats, activeChatId: chats[0].id, activePageId: chats[0].pages[0]?.id ?? "" };
}

export function renameChat(book: PageBook, id: string, title: string): PageBook {
  return { ...book, chats: book.chats.map((chat) => (chat.id === id ? { ...chat, title } : chat)) };
}

// The page is expected to belong to the open chat; it is not looked up.
export function selectPage(book: PageBook, id: string): PageBook {
  if (id === book.activePageId) return book;
  return { ...book, activePageId: id };
}

export function addPage(book: PageBook): PageBook {
  if (!activeChatOf(book)) return book;
  const page = createPageRecord();
  const chats = book.chats.map((chat) =>
    chat.id === book.activeChatId ? { ...chat, pages: [...chat.pages, page] } : chat,
  );
  return { ...book, chats, activePageId: page.id };
}

// Only pages of the open chat are deleted, and never its last one.
export function deletePage(book: PageBook, id: string): PageBook {
  const chat = activeChatOf(book);
  if (!chat || chat.pages.length <= 1) return book;
  const pages = chat.pages.filter((page) => page.id !== id);
  const chats = book.chats.map((candidate) => (candidate.id === chat.id ? { ...chat, pages } : candidate));
  return { ...book, chats, activePageId: id === book.activePageId ? pages[0].id : book.activePageId };
}

function changeOpenChatPage(book: PageBook, id: string, change: (page: PageRecord) => PageRecord): PageBook {
  if (!activeChatOf(book)) return book;
  return { ...book, chats: replacePage(book.chats, book.activeChatId, id, change) };
}

export function togglePin(book: PageBook, id: string): PageBook {
  return changeOpenChatPage(book, id, (page) => ({ ...page, isPinned: !page.isPinned }));
}

export function renamePage(book: PageBook, id: string, title: string): PageBook {
  return changeOpenChatPage(book, id, (page) => ({ ...page, title }));
}
