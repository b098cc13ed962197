import { Hash, RotateCcw } from "lucide-react";
import { mergeClassNames } from "../mergeClassNames";
import styles from "./AutoNumberPill.module.css";

export interface AutoNumberPillProps {
  isEnabled: boolean;
  nextNumber: number;
  onToggle: () => void;
  onReset: () => void;
}

export function AutoNumberPill({ isEnabled, nextNumber, onToggle, onReset }: AutoNumberPillProps) {
  const toggleLabel = isEnabled ? "Disable auto numbering" : "Enable auto numbering";
  return (
    <div className={styles.pill}>
      <button
        type="button"
        className={mergeClassNames(styles.segment, isEnabled && styles.segmentActive)}
        title={toggleLabel}
        aria-label={toggleLabel}
        onClick={onToggle}
      >
        <Hash size={16} />
      </button>
      <div className={styles.divider} />
      <button
        type="button"
        className={styles.segment}
        title="Reset auto numbering to 1"
        aria-label="Reset auto numbering to 1"
        onClick={onReset}
      >
        <RotateCcw size={14} />
      </button>
      {isEnabled && <span className={styles.badge}>{nextNumber}</span>}
    </div>
  );
}
