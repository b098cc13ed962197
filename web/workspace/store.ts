import { useCallback, useMemo, useRef, useState } from "react";
import { confirm } from "../bridge";
import {
  EMPTY_BOOK,
  activeChatOf,
  activePageOf,
  addChat,
  addPage,
  changeActivePage,
  clearActivePage,
  deleteChat,
  deletePage,
  renameChat,
  renamePage,
  selectChat,
  selectPage,
  startBook,
  storeScene,
  togglePin,
  type ChatRecord,
  type PageBook,
  type PageRecord,
  type SceneElement,
} from "./pageBook";
import { loadChats, loadOpenIds, migrateLegacyData, saveBookChanges } from "./pageStorage";

// What the store needs of the live canvas.
export interface CanvasHandle {
  getAppState(): object;
  getSceneElements(): readonly object[];
  updateScene(scene: { elements: readonly object[] }): void;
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
  setExcalidrawAPI: (api: CanvasHandle | null) => void;
  // `resumed`: the page is loaded again after its process ended.
  initChats: (migrated: ChatRecord[] | null, resumed?: boolean) => void;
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
  const [book, setBookState] = useState<PageBook>(EMPTY_BOOK);
  const [sceneRevision, setSceneRevision] = useState(0);
  const [excalidrawAPI, setExcalidrawAPIState] = useState<CanvasHandle | null>(null);

  // Written together with the state, so an operation that runs right after a
  // change (or from a handler made before it, like the unload save) works on
  // the book and canvas that are on screen.
  const bookRef = useRef<PageBook>(EMPTY_BOOK);
  const canvasRef = useRef<CanvasHandle | null>(null);
  // The book as storage holds it, as far as this page knows: each write
  // stores what differs from it. A load knows the stored list but not that
  // the open ids are stored, so its first write records them too, and a page
  // loaded again after its process ended finds the page it was drawn on.
  const storedRef = useRef<PageBook>(EMPTY_BOOK);

  const setExcalidrawAPI = useCallback((api: CanvasHandle | null) => {
    canvasRef.current = api;
    setExcalidrawAPIState(api);
  }, []);

  const show = useCallback(
    (next: PageBook) => {
      if (next.activePageId !== bookRef.current.activePageId) {
        // The old page's canvas is going away; until the new one hands over
        // its handle, a save must not copy the old scene into the new page.
        setExcalidrawAPI(null);
      }
      bookRef.current = next;
      setBookState(next);
    },
    [setExcalidrawAPI],
  );

  // Shows the next book and writes what changed; the write follows the
  // display change, so the canvas host switches before storage is touched.
  // A save that a switch follows at once leaves the open ids to the switch.
  const commit = useCallback(
    (next: PageBook, idsFollow = false): PageBook => {
      const before = bookRef.current;
      if (next === before) return before;
      show(next);
      const stored = storedRef.current;
      const { activeChatId, activePageId } = stored;
      const written = idsFollow ? { ...next, activeChatId, activePageId } : next;
      saveBookChanges(stored, written);
      storedRef.current = written;
      return next;
    },
    [show],
  );

  const initChats = useCallback(
    (migrated: ChatRecord[] | null, resumed = false) => {
      const stored = migrated ?? loadChats();
      storedRef.current = { ...EMPTY_BOOK, chats: stored };
      show(startBook(stored, resumed ? loadOpenIds() : null));
    },
    [show],
  );

  // Synchronous: the unload handler's save must be in storage before the
  // page goes.
  const saveScene = useCallback(
    (idsFollow = false): PageBook => {
      const api = canvasRef.current;
      if (!api) return bookRef.current;
      const elements = api.getSceneElements() as readonly SceneElement[];
      return commit(storeScene(bookRef.current, elements, api.getAppState()), idsFollow);
    },
    [commit],
  );

  const saveCurrentPage = useCallback(() => saveScene().chats, [saveScene]);

  // Switches save the canvas first and continue from the saved book.
  const saveThen = useCallback(
    (change: (book: PageBook) => PageBook) => {
      commit(change(saveScene(true)));
    },
    [commit, saveScene],
  );

  const replaceScene = useCallback(
    (next: PageBook) => {
      commit(next);
      setSceneRevision((revision) => revision + 1);
    },
    [commit],
  );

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
    canvasRef.current?.updateScene({ elements: [] });
    replaceScene(clearActivePage(bookRef.current));
  }, [replaceScene]);

  const updateActivePageData = useCallback(
    (change: (page: PageRecord) => PageRecord) => {
      let elementsReplaced = false;
      const next = changeActivePage(bookRef.current, (page) => {
        const updated = change(page);
        elementsReplaced = updated.elements !== page.elements;
        return updated;
      });
      if (elementsReplaced) replaceScene(next);
      else commit(next);
    },
    [commit, replaceScene],
  );

  const handleSelectChat = useCallback(
    (id: string) => {
      if (id !== bookRef.current.activeChatId) saveThen((saved) => selectChat(saved, id));
    },
    [saveThen],
  );

  const handleNewChat = useCallback(() => saveThen(addChat), [saveThen]);

  const handleDeleteChat = useCallback((id: string) => void commit(deleteChat(bookRef.current, id)), [commit]);

  const handleRenameChat = useCallback(
    (id: string, title: string) => void commit(renameChat(bookRef.current, id, title)),
    [commit],
  );

  const handleSelectPage = useCallback(
    (id: string) => {
      if (id !== bookRef.current.activePageId) saveThen((saved) => selectPage(saved, id));
    },
    [saveThen],
  );

  const handleNewPage = useCallback(() => {
    if (activeChatOf(bookRef.current)) saveThen(addPage);
  }, [saveThen]);

  const handleDeletePage = useCallback((id: string) => void commit(deletePage(bookRef.current, id)), [commit]);

  const handleTogglePin = useCallback((id: string) => void commit(togglePin(bookRef.current, id)), [commit]);

  const handleRenamePage = useCallback(
    (id: string, title: string) => void commit(renamePage(bookRef.current, id, title)),
    [commit],
  );

  const activeChat = useMemo(() => activeChatOf(book), [book]);
  const activePage = useMemo(() => activePageOf(book), [book]);

  return {
    chats: book.chats,
    activeChatId: book.activeChatId,
    activePageId: book.activePageId,
    activeChat,
    activePage,
    sceneRevision,
    excalidrawAPI,
    setExcalidrawAPI,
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
