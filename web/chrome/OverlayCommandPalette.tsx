import { Command } from "cmdk";
import { Search } from "lucide-react";
import { PALETTE_COLORS, PALETTE_GROUPS, buildPaletteEntries, type PaletteEntry } from "./paletteEntries";
import styles from "./OverlayCommandPalette.module.css";

export interface OverlayCommandPaletteProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  sidebarOpen: boolean;
  showProperties: boolean;
  isTransparentMode: boolean;
  isAutoNumberingEnabled: boolean;
  onNewChat: () => void;
  onNewPage: () => void;
  onClearCanvas: () => void;
  onHideWindow: () => void;
  onToggleTransparency: () => void;
  onToggleSidebar: () => void;
  onToggleProperties: () => void;
  onShowShortcuts: () => void;
  onToggleAutoNumbering: () => void;
  onResetAutoNumbering: () => void;
  onSetTool: (toolType: string) => void;
  onToggleCursorHighlight: () => void;
  onToggleCursorCircleHighlight: () => void;
  onSetCursorHighlightColor: (color: string) => void;
  onSetCursorCircleHighlightColor: (color: string) => void;
}

function actionFor(id: string, p: OverlayCommandPaletteProps): (() => unknown) | undefined {
  switch (id) {
    case "new-chat": return p.onNewChat;
    case "new-page": return p.onNewPage;
    case "toggle-window-visibility": return p.onHideWindow;
    case "toggle-transparency": return p.onToggleTransparency;
    case "clear-canvas": return p.onClearCanvas;
    case "toggle-auto-numbering": return p.onToggleAutoNumbering;
    case "reset-auto-numbering": return p.onResetAutoNumbering;
    case "toggle-sidebar": return p.onToggleSidebar;
    case "toggle-properties": return p.onToggleProperties;
    case "show-shortcuts": return p.onShowShortcuts;
    case "cursor-highlight-toggle": return p.onToggleCursorHighlight;
    case "cursor-color-green": return () => p.onSetCursorHighlightColor(PALETTE_COLORS.green);
    case "cursor-color-yellow": return () => p.onSetCursorHighlightColor(PALETTE_COLORS.yellow);
    case "cursor-color-red": return () => p.onSetCursorHighlightColor(PALETTE_COLORS.red);
    case "cursor-circle-highlight-toggle": return p.onToggleCursorCircleHighlight;
    case "cursor-circle-color-green": return () => p.onSetCursorCircleHighlightColor(PALETTE_COLORS.green);
    case "cursor-circle-color-yellow": return () => p.onSetCursorCircleHighlightColor(PALETTE_COLORS.yellow);
    case "cursor-circle-color-red": return () => p.onSetCursorCircleHighlightColor(PALETTE_COLORS.red);
    default: return undefined;
  }
}

export function OverlayCommandPalette(props: OverlayCommandPaletteProps) {
  const { open, onOpenChange } = props;
  const entries = buildPaletteEntries(props);

  // Not awaited: an operation such as clearing asks its own question after the
  // palette has gone, and logs its own failures.
  const run = (entry: PaletteEntry) => {
    if (entry.toolType) props.onSetTool(entry.toolType);
    else actionFor(entry.id, props)?.();
    onOpenChange(false);
  };

  return (
    <Command.Dialog
      open={open}
      onOpenChange={onOpenChange}
      label="Inkveil command palette"
      overlayClassName={styles.overlay}
      contentClassName={styles.dialog}
    >
      <div className={styles.inputWrap}>
        <Search size={16} className={styles.inputIcon} aria-hidden="true" />
        <Command.Input className={styles.input} placeholder="Type a command..." autoFocus />
      </div>
      <Command.List className={styles.list}>
        <Command.Empty className={styles.empty}>No commands found.</Command.Empty>
        {PALETTE_GROUPS.map((group) => (
          <Command.Group key={group.category} heading={group.heading} className={styles.group}>
            {entries
              .filter((entry) => entry.category === group.category)
              .map((entry) => {
                const Icon = entry.icon;
                return (
                  <Command.Item
                    key={entry.id}
                    value={`${entry.label} ${entry.shortcut ?? ""}`.trim()}
                    keywords={entry.keywords.split(" ")}
                    onSelect={() => run(entry)}
                    className={styles.item}
                    data-entry-id={entry.id}
                  >
                    <span className={styles.itemLeft}>
                      <Icon size={15} className={styles.itemIcon} aria-hidden="true" />
                      <span className={styles.itemLabel}>{entry.label}</span>
                    </span>
                    {entry.shortcut && (
                      <span className={styles.itemRight}>
                        <kbd className={styles.shortcut}>{entry.shortcut}</kbd>
                      </span>
                    )}
                  </Command.Item>
                );
              })}
          </Command.Group>
        ))}
      </Command.List>
    </Command.Dialog>
  );
}
