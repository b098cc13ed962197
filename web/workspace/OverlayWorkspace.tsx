// First, so that the page's sheets come before its style modules.
import "./page.css";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Excalidraw } from "@excalidraw/excalidraw";
import type { ExcalidrawImperativeAPI, ExcalidrawInitialDataState } from "@excalidraw/excalidraw/types";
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
import type { PageRecord } from "./pageBook";
import { StorageNotice } from "./StorageNotice";
import { usePageStore, type CanvasHandle } from "./store";
import { useAutoNumbering } from "./useAutoNumbering";
import { useSaveWhileDrawing, type ChangingCanvas } from "./useSaveWhileDrawing";
import { restorableView } from "./viewState";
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

const FREEDRAW_TOOL = { type: "freedraw", customType: null, locked: false, lastActiveTool: null };

// The scene a page's canvas opens with: its stored elements and view state,
// the red pen for a page never saved, always a transparent background and a
// stroke width of 1.
function initialSceneFor(page: PageRecord): ExcalidrawInitialDataState {
  const stored = restorableView(page.appState);
  return {
    elements: page.elements,
    appState: {
      zenModeEnabled: false,
      currentItemStrokeColor: "#ff0000",
      activeTool: FREEDRAW_TOOL,
      ...stored,
      viewBackgroundColor: "transparent",
      currentItemStrokeWidth: 1,
    },
  } as unknown as ExcalidrawInitialDataState;
}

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

  // The editor hands its handle over while it renders, when React refuses a
  // state change of this component: the store takes it right after, unless
  // another canvas has been handed over meanwhile.
  const latestCanvas = useRef<CanvasHandle | null>(null);
  // A new editor paints its own white background until it has read the page
  // it opens with, which takes a moment on a busy machine: over the screen
  // that is a white flash. Its canvas stays hidden until its first change
  // report, which it sends once the page is in.
  const [shownPageId, setShownPageId] = useState<string | null>(null);
  const handOverCanvas = useCallback(
    (api: ExcalidrawImperativeAPI) => {
      performance.mark("inkveil:editor-created");
      const handle = api as unknown as CanvasHandle;
      latestCanvas.current = handle;
      const stopWatching = (api as unknown as ChangingCanvas).onChange(() => {
        stopWatching();
        performance.mark("inkveil:editor-shown");
        setShownPageId(activePageId);
      });
      queueMicrotask(() => {
        if (latestCanvas.current === handle) setExcalidrawAPI(handle);
      });
    },
    [setExcalidrawAPI, activePageId],
  );

  const hasActivePage = activePage !== null;
  // Read by the editor only when it mounts (once per page, keyed below).
  const initialData = useMemo(
    () => (activePage ? initialSceneFor(activePage) : null),
    [activePageId, hasActivePage],
  );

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
        {mounted && activePage && initialData ? (
          <div
            className={styles.canvasWrapper}
            style={shownPageId === activePageId ? undefined : { visibility: "hidden" }}
            data-tour="tutorial-canvas"
            data-testid="tutorial-canvas"
          >
            <Excalidraw
              key={activePageId}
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
