import { useSyncExternalStore } from "react";
import { X } from "lucide-react";
import { storageHealth, type UnreadableDrawings } from "./storageHealth";
import styles from "./StorageNotice.module.css";

function keptText({ file, failure, key }: UnreadableDrawings): string {
  if (file !== null) return `The drawings as they were stored are kept in the file "${file}".`;
  const why = `They could not be kept in a file (${failure})`;
  if (key !== null) return `${why}, so they are kept in local storage under "${key}" until the next start.`;
  return `${why} nor in local storage, so they stay where they are and nothing is saved over them.`;
}

// Tells the presenter when drawings are not being kept: while saves fail
// (until one succeeds), and once when stored drawings could not be read.
export function StorageNotice() {
  const { saveFailure, unreadable } = useSyncExternalStore(storageHealth.subscribe, storageHealth.get);
  return (
    <>
      {saveFailure !== null && (
        <div className={styles.notice} role="alert" data-testid="save-failure-notice">
          <p className={styles.title}>Drawings are not being saved</p>
          <p className={styles.text}>
            Saving your drawings failed: {saveFailure}. What you draw from now on is not kept when Inkveil closes.
            Deleting pages you no longer need makes room; this notice goes away once a save succeeds.
          </p>
        </div>
      )}
      {unreadable !== null && (
        <div className={styles.notice} role="status" data-testid="unreadable-notice">
          <p className={styles.title}>
            {unreadable.whole ? "Stored drawings could not be read" : "Parts of stored drawings could not be read"}
          </p>
          <p className={styles.text}>
            {unreadable.whole
              ? "Inkveil started with new pages. "
              : "What could not be read was left out of its pages. "}
            {keptText(unreadable)}
          </p>
          <button
            type="button"
            className={styles.close}
            title="Dismiss"
            aria-label="Dismiss"
            onClick={storageHealth.dismissUnreadable}
          >
            <X size={14} />
          </button>
        </div>
      )}
    </>
  );
}
