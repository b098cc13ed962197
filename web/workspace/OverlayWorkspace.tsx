// First, so that the page's sheets come before its style modules.
import "./page.css";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { Excalidraw } from "@excalidraw/excalidraw";
import type { ExcalidrawImperativeAPI } from "@excalidraw/excalidraw/types";
import { invoke, isResumedLoad, listen, type UnlistenFn } from "../bridge";
import { Button, type ButtonProps } from "../Button";
import { mergeClassNames } from "../mergeClassNames";
import { ACTIONS, actionById, type Action, type ActionOperations, type PaletteOperations } from "../chrome/actions";
import { OverlayCommandPalette } from "../chrome/OverlayCommandPalette";
import { SettingsDialog } from "../chrome/SettingsDialog";
import { ShortcutsModal } from "../chrome/ShortcutsModal";
import { UpdateNotice } from "../chrome/UpdateNotice";
import { useOnboardingTour } from "../chrome/useOnboardingTour";
import { AutoNumberPill } from "./AutoNumberPill";
import { PageSidebar } from "./PageSidebar";
import { initialSceneFor, openPageIn, type PageOpener } from "./pageScene";
import { StorageNotice } from "./StorageNotice";
import { usePageStore, type CanvasHandle } from "./store";
import { useAutoNumbering } from "./useAutoNumbering";
import { useSaveWhileDrawing, type ChangingCanvas } from "./useSaveWhileDrawing";
import { TRANSPARENT_MODE_KEY, backdropArgs, useWindowActions } from "./useWindowActions";
import styles from "./OverlayWorkspace.module.css";

const UI_OPTIONS = {
  canvasActions: {
    changeViewBackgroundColor: false,
    clearCanvas: false,
    export: false,
    loadScene: false,
    saveToActiveFile: false,
    toggleTheme: false,
    saveAsImage: false,
  },
} as const;

const HIDE_WINDOW = actionById("toggle-window-visibility");
const TOGGLE_PROPERTIES = actionById("toggle-properties");
const TOGGLE_TINT = actionById("toggle-transparency");
const CLEAR_CANVAS = actionById("clear-canvas");

type ActionButtonProps = Omit<ButtonProps, "onClick" | "children"> & {
  action: Action;
  operations: ActionOperations;
};

function ActionButton({ action, operations, ...rest }: ActionButtonProps) {
  const Icon = action.icon;
  return (
    <Button variant="outline" size="icon" onClick={() => action.perform(operations)} {...rest}>
      <Icon size={18} />
    </Button>
  );
}

function readStoredTint(): boolean {
  try {
    return localStorage.getItem(TRANSPARENT_MODE_KEY) === "true";
  } catch {
    return false;
  }
}

export function OverlayWorkspace() {
  const store = usePageStore();
  const {
    chats,
    activeChatId,
    activePageId,
    activePage,
    sceneRevision,
    excalidrawAPI,
    setExcalidrawAPI,
    saveCurrentPage,
    clearCurrentPage,
    updateActivePageData,
    initChats,
    migrateLegacyData,
  } = store;
  const windowActions = useWindowActions(excalidrawAPI);
  const { isTransparentMode, setIsTransparentMode, toggleTransparentMode, toggleWindowVisibility } = windowActions;

  const [sidebarOpen, setSidebarOpen] = useState(false);
  const [showProperties, setShowProperties] = useState(true);
  const [mounted, setMounted] = useState(false);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [paletteOpen, setPaletteOpen] = useState(false);

  const tour = useOnboardingTour({
    activePage,
    mounted,
    onBeforeStart: () => setShortcutsOpen(false),
  });
  const autoNumbering = useAutoNumbering({ excalidrawAPI, activePage, updateActivePageData });

  // The sidebar and the properties panel never show together.
  const toggleSidebar = useCallback(() => {
    setSidebarOpen(!sidebarOpen);
    if (!sidebarOpen) setShowProperties(false);
  }, [sidebarOpen]);
  const toggleProperties = useCallback(() => {
    setShowProperties(!showProperties);
    if (!showProperties) setSidebarOpen(false);
  }, [showProperties]);

  const paletteOperations: PaletteOperations = {
    onNewChat: store.handleNewChat,
    onNewPage: store.handleNewPage,
    onClearCanvas: clearCurrentPage,
    onHideWindow: toggleWindowVisibility,
    onToggleTransparency: toggleTransparentMode,
    onToggleSidebar: toggleSidebar,
    onToggleProperties: toggleProperties,
    onShowShortcuts: () => setShortcutsOpen(true),
    onToggleAutoNumbering: autoNumbering.handleToggleAutoNumbering,
    onResetAutoNumbering: autoNumbering.resetAutoNumberingForPage,
    onSetTool: windowActions.setActiveTool,
    onToggleCursorHighlight: windowActions.toggleCursorHighlight,
    onSetCursorHighlightColor: windowActions.setCursorHighlightColor,
    onToggleCursorCircleHighlight: windowActions.toggleCursorCircleHighlight,
    onSetCursorCircleHighlightColor: windowActions.setCursorCircleHighlightColor,
  };
  const operations: ActionOperations = {
    ...paletteOperations,
    onTogglePalette: () => setPaletteOpen((open) => !open),
  };

  useSaveWhileDrawing(excalidrawAPI as ChangingCanvas | null, saveCurrentPage);

  // Listeners registered once reach the latest operations through this.
  const latest = useRef({ operations, tour });
  latest.current = { operations, tour };

  const mountedOnce = useRef(false);
  useEffect(() => {
    // Both: `beforeunload` is not sent on every way a page goes (quit, logout).
    const save = () => {
      saveCurrentPage();
    };
    window.addEventListener("beforeunload", save);
    window.addEventListener("pagehide", save);
    if (!mountedOnce.current) {
      mountedOnce.current = true;
      initChats(migrateLegacyData(), isResumedLoad());
      const tinted = readStoredTint();
      if (tinted) setIsTransparentMode(true);
      invoke("set_window_opacity", backdropArgs(tinted)).catch((error) => {
        console.error("Failed to set initial opacity:", error);
      });
      setMounted(true);
    }
    return () => {
      window.removeEventListener("beforeunload", save);
      window.removeEventListener("pagehide", save);
    };
  }, [saveCurrentPage, initChats, migrateLegacyData, setIsTransparentMode]);

  // Captured before the editor sees the keys, so its own Ctrl+K does not fire too.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const action = ACTIONS.find((candidate) => candidate.keyTest?.(event));
      if (!action) return;
      action.perform(latest.current.operations);
      event.preventDefault();
      event.stopPropagation();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, []);

  useEffect(() => {
    let disposed = false;
    const unlisteners: UnlistenFn[] = [];
    const handlers: Record<string, () => void> = {
      "show-shortcuts": () => {
        latest.current.tour.tutorialDriverRef.current?.destroy();
        setShortcutsOpen(true);
      },
      "show-tutorial": () => latest.current.tour.startTutorial(),
      "show-settings": () => setSettingsOpen(true),
    };
    for (const [event, handler] of Object.entries(handlers)) {
      listen(event, handler)
        .then((unlisten) => {
          if (disposed) unlisten();
          else unlisteners.push(unlisten);
        })
        .catch((error) => console.error(`Failed to listen to ${event}:`, error));
    }
    return () => {
      disposed = true;
      for (const unlisten of unlisteners) unlisten();
    };
  }, []);

  // The canvas follows the store only where the store itself replaced the
  // elements (a marker, a clear); view, zoom and tool stay as they are.
  const appliedRevision = useRef(sceneRevision);
  useEffect(() => {
    if (appliedRevision.current === sceneRevision) return;
    appliedRevision.current = sceneRevision;
    if (activePage) excalidrawAPI?.updateScene({ elements: activePage.elements });
  }, [sceneRevision, activePage, excalidrawAPI]);

  // One editor serves every page while the canvas is on screen: a switch
  // opens the new page in it. An editor per page left each old one, with its
  // canvases and the whole of its interface, to the script collector, which
  // takes them long after or, at rest, never; memory grew with every switch.
  const mountedCanvas = useRef<CanvasHandle | null>(null);
  // The mounted editor once it has read the page it was made with.
  const readCanvas = useRef<CanvasHandle | null>(null);
  const openedPageId = useRef<string | null>(null);
  // The page the editor is made with, when it is made.
  const initialPageId = useRef<string | null>(null);
  const latestPage = useRef(activePage);
  latestPage.current = activePage;

  // The store has no canvas from a change of the active page until the canvas
  // holds that page, so no save in between copies one page's scene into
  // another; nor before the editor has read its first page.
  const giveCanvasTheActivePage = useCallback(() => {
    const canvas = readCanvas.current;
    const page = latestPage.current;
    if (!canvas || !page) return;
    if (openedPageId.current !== page.id) {
      openedPageId.current = page.id;
      openPageIn(canvas as unknown as PageOpener, page);
    }
    setExcalidrawAPI(canvas);
  }, [setExcalidrawAPI]);

  // The editor hands its handle over while it renders.
  const handOverCanvas = useCallback(
    (api: ExcalidrawImperativeAPI) => {
      performance.mark("inkveil:editor-created");
      const handle = api as unknown as CanvasHandle;
      mountedCanvas.current = handle;
      readCanvas.current = null;
      openedPageId.current = initialPageId.current;
      const stopWatching = (api as unknown as ChangingCanvas).onChange(() => {
        stopWatching();
        if (mountedCanvas.current !== handle) return;
        performance.mark("inkveil:editor-shown");
        readCanvas.current = handle;
        giveCanvasTheActivePage();
      });
    },
    [giveCanvasTheActivePage],
  );

  // Before the next paint, so the old page is never seen under the new
  // page's name.
  useLayoutEffect(giveCanvasTheActivePage, [activePageId, giveCanvasTheActivePage]);

  const hasActivePage = activePage !== null;
  // Read by the editor only when it mounts.
  const initialData = useMemo(() => {
    initialPageId.current = activePage?.id ?? null;
    return activePage ? initialSceneFor(activePage) : null;
  }, [hasActivePage]);

  const propertiesLabel = showProperties ? "Hide properties" : "Show properties";

  return (
    <>
      <StorageNotice />
      <UpdateNotice enabled={tour.tutorialCompleted && !tour.isTutorialActive} />
      <ShortcutsModal isOpen={shortcutsOpen} onClose={() => setShortcutsOpen(false)} />
      <SettingsDialog
        isOpen={settingsOpen}
        onClose={() => setSettingsOpen(false)}
        onSetCursorColor={windowActions.setCursorHighlightColor}
        onSetCircleColor={windowActions.setCursorCircleHighlightColor}
      />
      <OverlayCommandPalette
        open={paletteOpen}
        onOpenChange={setPaletteOpen}
        sidebarOpen={sidebarOpen}
        showProperties={showProperties}
        isTransparentMode={isTransparentMode}
        isAutoNumberingEnabled={autoNumbering.isAutoNumberingEnabled}
        {...paletteOperations}
      />

      <ActionButton
        action={HIDE_WINDOW}
        operations={operations}
        className={styles.toggleButton}
        title={`Hide (${HIDE_WINDOW.shortcut})`}
        aria-label="Hide window"
        data-tour="tutorial-hide-window"
        data-testid="hide-window-button"
      />
      {!sidebarOpen && (
        <ActionButton
          action={TOGGLE_PROPERTIES}
          operations={operations}
          className={mergeClassNames(styles.propertiesButton, showProperties && styles.active)}
          title={propertiesLabel}
          aria-label={propertiesLabel}
        />
      )}
      <ActionButton
        action={TOGGLE_TINT}
        operations={operations}
        className={styles.transparentToggleButton}
        title={
          isTransparentMode
            ? `Disable transparency (${TOGGLE_TINT.shortcut})`
            : `Enable transparency (Black 65%) (${TOGGLE_TINT.shortcut})`
        }
        aria-label="Toggle transparency"
        data-tour="tutorial-transparency"
        data-testid="transparent-mode-button"
      />
      <ActionButton
        action={CLEAR_CANVAS}
        operations={operations}
        className={styles.clearButton}
        title={`Clear canvas (${CLEAR_CANVAS.shortcut})`}
        aria-label="Clear canvas"
        data-tour="tutorial-clear-canvas"
        data-testid="clear-canvas-button"
      />

      <AutoNumberPill
        isEnabled={autoNumbering.isAutoNumberingEnabled}
        nextNumber={activePage?.nextAutoNumber ?? 1}
        onToggle={autoNumbering.handleToggleAutoNumbering}
        onReset={autoNumbering.resetAutoNumberingForPage}
      />

      <main className={mergeClassNames("app-container", showProperties ? "properties-open" : "properties-closed")}>
        <PageSidebar
          chats={chats}
          activeChatId={activeChatId}
          activePageId={activePageId}
          isOpen={sidebarOpen}
          onToggle={toggleSidebar}
          onSelectChat={store.handleSelectChat}
          onNewChat={store.handleNewChat}
          onDeleteChat={store.handleDeleteChat}
          onRenameChat={store.handleRenameChat}
          onSelectPage={store.handleSelectPage}
          onNewPage={store.handleNewPage}
          onDeletePage={store.handleDeletePage}
          onTogglePin={store.handleTogglePin}
          onRenamePage={store.handleRenamePage}
        />
        {/* A new editor paints its own white background until it has read the
            page it opens with, which takes a moment on a busy machine: over
            the screen that is a white flash. The canvas stays hidden until the
            store has it, which is once the editor holds the active page. */}
        {mounted && activePage && initialData ? (
          <div
            className={styles.canvasWrapper}
            style={excalidrawAPI ? undefined : { visibility: "hidden" }}
            data-tour="tutorial-canvas"
            data-testid="tutorial-canvas"
          >
            <Excalidraw
              excalidrawAPI={handOverCanvas}
              initialData={initialData}
              UIOptions={UI_OPTIONS}
            />
          </div>
        ) : (
          <div className="loading">
            <div className="loading-spinner" />
            <p>Loading...</p>
          </div>
        )}
      </main>
    </>
  );
}
