import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Excalidraw } from "@excalidraw/excalidraw";
import type { ExcalidrawImperativeAPI, ExcalidrawInitialDataState } from "@excalidraw/excalidraw/types";
import { EyeOff, Layers, Settings2, Trash2 } from "lucide-react";
import { invoke, listen, type UnlistenFn } from "../bridge";
import { Button } from "../Button";
import { mergeClassNames } from "../mergeClassNames";
import { OverlayCommandPalette } from "../chrome/OverlayCommandPalette";
import { SettingsDialog } from "../chrome/SettingsDialog";
import { ShortcutsModal } from "../chrome/ShortcutsModal";
import { UpdateNotice } from "../chrome/UpdateNotice";
import { useOnboardingTour } from "../chrome/useOnboardingTour";
import { AutoNumberPill } from "./AutoNumberPill";
import { PageSidebar } from "./PageSidebar";
import { usePageStore, type CanvasHandle, type PageRecord } from "./store";
import { useAutoNumbering } from "./useAutoNumbering";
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

// Window measurements, and the context menu whose actions do not survive
// JSON: a stored copy of either would be wrong on the next load.
const NOT_RESTORED = ["width", "height", "offsetTop", "offsetLeft", "contextMenu"];

// The scene a page's canvas opens with: its stored elements and view state,
// the red pen for a page never saved, always a transparent background and a
// stroke width of 1.
function initialSceneFor(page: PageRecord): ExcalidrawInitialDataState {
  const stored: Record<string, unknown> = { ...page.appState };
  for (const key of NOT_RESTORED) delete stored[key];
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
    excalidrawAPIRef,
    setExcalidrawAPI,
    currentChatRef,
    currentPageRef,
    saveCurrentPage,
    clearCurrentPage,
    updateActivePageData,
    initChats,
    migrateLegacyData,
  } = store;
  const windowActions = useWindowActions(excalidrawAPIRef);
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
  const autoNumbering = useAutoNumbering({
    excalidrawAPIRef,
    chats,
    currentChatRef,
    currentPageRef,
    updateActivePageData,
  });

  // Listeners registered once reach the latest operations through this.
  const latest = useRef({ toggleTransparentMode, clearCurrentPage, tour });
  latest.current = { toggleTransparentMode, clearCurrentPage, tour };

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
      initChats(migrateLegacyData());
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
      if (!(event.ctrlKey || event.metaKey)) return;
      const key = event.key;
      if (key.toLowerCase() === "k") {
        setPaletteOpen((open) => !open);
      } else if (event.shiftKey && key === "T") {
        void latest.current.clearCurrentPage();
      } else if (key === "t") {
        void latest.current.toggleTransparentMode();
      } else {
        return;
      }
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
    if (activePage) excalidrawAPIRef.current?.updateScene({ elements: activePage.elements });
  }, [sceneRevision, activePage, excalidrawAPIRef]);

  const toggleSidebar = useCallback(() => {
    if (sidebarOpen) {
      setSidebarOpen(false);
    } else {
      setSidebarOpen(true);
      setShowProperties(false);
    }
  }, [sidebarOpen]);

  const toggleProperties = useCallback(() => {
    if (showProperties) {
      setShowProperties(false);
    } else {
      setShowProperties(true);
      setSidebarOpen(false);
    }
  }, [showProperties]);

  // The editor hands its handle over while it renders, when React refuses a
  // state change of this component: the mirror takes it at once, the state
  // right after (unless another canvas has replaced it meanwhile).
  const handOverCanvas = useCallback(
    (api: ExcalidrawImperativeAPI) => {
      const handle = api as unknown as CanvasHandle;
      excalidrawAPIRef.current = handle;
      queueMicrotask(() => {
        if (excalidrawAPIRef.current === handle) setExcalidrawAPI(handle);
      });
    },
    [excalidrawAPIRef, setExcalidrawAPI],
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
        onNewChat={store.handleNewChat}
        onNewPage={store.handleNewPage}
        onClearCanvas={clearCurrentPage}
        onToggleTransparency={toggleTransparentMode}
        onHideWindow={toggleWindowVisibility}
        onToggleSidebar={toggleSidebar}
        onToggleProperties={toggleProperties}
        onShowShortcuts={() => setShortcutsOpen(true)}
        onToggleAutoNumbering={autoNumbering.handleToggleAutoNumbering}
        onResetAutoNumbering={autoNumbering.resetAutoNumberingForPage}
        onSetTool={windowActions.setActiveTool}
        onToggleCursorHighlight={windowActions.toggleCursorHighlight}
        onSetCursorHighlightColor={windowActions.setCursorHighlightColor}
        onToggleCursorCircleHighlight={windowActions.toggleCursorCircleHighlight}
        onSetCursorCircleHighlightColor={windowActions.setCursorCircleHighlightColor}
      />

      <Button
        variant="outline"
        size="icon"
        className={styles.toggleButton}
        onClick={toggleWindowVisibility}
        title="Hide (Ctrl+Shift+D)"
        aria-label="Hide window"
        data-tour="tutorial-hide-window"
        data-testid="hide-window-button"
      >
        <EyeOff size={18} />
      </Button>
      {!sidebarOpen && (
        <Button
          variant="outline"
          size="icon"
          className={mergeClassNames(styles.propertiesButton, showProperties && styles.active)}
          onClick={toggleProperties}
          title={propertiesLabel}
          aria-label={propertiesLabel}
        >
          <Settings2 size={18} />
        </Button>
      )}
      <Button
        variant="outline"
        size="icon"
        className={styles.transparentToggleButton}
        onClick={toggleTransparentMode}
        title={isTransparentMode ? "Disable transparency (Ctrl+T)" : "Enable transparency (Black 65%) (Ctrl+T)"}
        aria-label="Toggle transparency"
        data-tour="tutorial-transparency"
        data-testid="transparent-mode-button"
      >
        <Layers size={18} />
      </Button>
      <Button
        variant="outline"
        size="icon"
        className={styles.clearButton}
        onClick={clearCurrentPage}
        title="Clear canvas (Ctrl+Shift+T)"
        aria-label="Clear canvas"
        data-tour="tutorial-clear-canvas"
        data-testid="clear-canvas-button"
      >
        <Trash2 size={18} />
      </Button>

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
          <div className={styles.canvasWrapper} data-tour="tutorial-canvas" data-testid="tutorial-canvas">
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
