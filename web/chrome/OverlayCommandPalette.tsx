import { Command } from "cmdk";
import { Search } from "lucide-react";
import {
  ACTIONS,
  PALETTE_GROUPS,
  labelOf,
  type Action,
  type ActionFlags,
  type ActionOperations,
  type PaletteOperations,
} from "./actions";
import styles from "./OverlayCommandPalette.module.css";

export interface OverlayCommandPaletteProps extends ActionFlags, PaletteOperations {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export function OverlayCommandPalette(props: OverlayCommandPaletteProps) {
  const { open, onOpenChange } = props;
  const operations: ActionOperations = { ...props, onTogglePalette: () => onOpenChange(!open) };

  // Not awaited: an operation such as clearing asks its own question after the
  // palette has gone, and logs its own failures.
  const run = (action: Action) => {
    action.perform(operations);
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
            {ACTIONS.filter((action) => action.category === group.category).map((action) => {
              const Icon = action.icon;
              const label = labelOf(action, props);
              return (
                <Command.Item
                  key={action.id}
                  value={`${label} ${action.shortcut ?? ""}`.trim()}
                  keywords={action.keywords.split(" ")}
                  onSelect={() => run(action)}
                  className={styles.item}
                  data-entry-id={action.id}
                >
                  <span className={styles.itemLeft}>
                    <Icon size={15} className={styles.itemIcon} aria-hidden="true" />
                    <span className={styles.itemLabel}>{label}</span>
                  </span>
                  {action.shortcut && (
                    <span className={styles.itemRight}>
                      <kbd className={styles.shortcut}>{action.shortcut}</kbd>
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
