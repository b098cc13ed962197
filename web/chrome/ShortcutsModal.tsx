import { X } from "lucide-react";
import { useEffect, useRef } from "react";
import { Button } from "../Button";
import { buildShortcutGroups, splitKeyText } from "./shortcutKeys";
import styles from "./ShortcutsModal.module.css";

export interface ShortcutsModalProps {
  isOpen: boolean;
  onClose: () => void;
}

const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

function KeyChips({ text }: { text: string }) {
  return (
    <div className={styles.keysContainer}>
      {splitKeyText(text).map((chip, index) =>
        chip.kind === "separator" ? (
          <span key={index} className={styles.keySeparator}>
            {chip.text}
          </span>
        ) : (
          <kbd key={index} className={styles.key}>
            {chip.text}
          </kbd>
        ),
      )}
    </div>
  );
}

export function ShortcutsModal({ isOpen, onClose }: ShortcutsModalProps) {
  const modalRef = useRef<HTMLDivElement>(null);
  const closeButtonRef = useRef<HTMLButtonElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    if (!isOpen) return;
    closeButtonRef.current?.focus();

    const onEscape = (event: KeyboardEvent) => {
      if (event.key === "Escape") onCloseRef.current();
    };
    const trapFocus = (event: KeyboardEvent) => {
      if (event.key !== "Tab" || !modalRef.current) return;
      const focusable = Array.from(modalRef.current.querySelectorAll<HTMLElement>(FOCUSABLE));
      if (focusable.length === 0) return;
      const first = focusable[0];
      const last = focusable[focusable.length - 1];
      if (event.shiftKey && document.activeElement === first) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && document.activeElement === last) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onEscape);
    document.addEventListener("keydown", trapFocus);
    return () => {
      document.removeEventListener("keydown", onEscape);
      document.removeEventListener("keydown", trapFocus);
    };
  }, [isOpen]);

  if (!isOpen) return null;

  return (
    <div
      className={styles.backdrop}
      role="presentation"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={modalRef}
        className={styles.modal}
        role="dialog"
        aria-modal="true"
        aria-labelledby="shortcuts-modal-title"
        onClick={(event) => event.stopPropagation()}
      >
        <div className={styles.header}>
          <h2 id="shortcuts-modal-title" className={styles.title}>
            Keyboard Shortcuts
          </h2>
          <Button
            ref={closeButtonRef}
            variant="ghost"
            size="icon"
            className={styles.closeButton}
            aria-label="Close shortcuts modal"
            title="Close (Esc)"
            onClick={onClose}
          >
            <X size={20} />
          </Button>
        </div>
        <div className={styles.content}>
          {buildShortcutGroups().map((group) => (
            <div key={group.title} className={styles.category}>
              <h3 className={styles.categoryTitle}>{group.title}</h3>
              <div className={styles.shortcutsList}>
                {group.shortcuts.map((row) => (
                  <div key={row.description} className={styles.shortcutItem}>
                    <span className={styles.description}>{row.description}</span>
                    <KeyChips text={row.key} />
                  </div>
                ))}
              </div>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
