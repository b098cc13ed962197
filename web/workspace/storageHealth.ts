// What the main page must tell the user about the storage of the drawings:
// saves that fail, and stored drawings that could not be read and were kept
// aside. Read by the storage notice through useSyncExternalStore.

export interface UnreadableDrawings {
  // All of them, or only some of their elements.
  whole: boolean;
  // The file they are kept in; when none could be written, why not, and the
  // local-storage key holding them instead (null: they stay where they were).
  file: string | null;
  failure: string | null;
  key: string | null;
}

export interface StorageHealthState {
  // Why the last save of the drawings failed, while it keeps failing.
  saveFailure: string | null;
  // Stored drawings that could not be read (all, or some of their elements),
  // told once they are kept aside.
  unreadable: UnreadableDrawings | null;
}

let state: StorageHealthState = { saveFailure: null, unreadable: null };
const listeners = new Set<() => void>();

function update(next: StorageHealthState) {
  if (next.saveFailure === state.saveFailure && next.unreadable === state.unreadable) return;
  state = next;
  for (const listener of [...listeners]) listener();
}

export const storageHealth = {
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  get: (): StorageHealthState => state,
  saveSucceeded() {
    update({ ...state, saveFailure: null });
  },
  saveFailed(error: unknown) {
    update({ ...state, saveFailure: describeFailure(error) });
  },
  unreadable(unreadable: UnreadableDrawings) {
    update({ ...state, unreadable });
  },
  dismissUnreadable() {
    update({ ...state, unreadable: null });
  },
};

function describeFailure(error: unknown): string {
  const name = error instanceof DOMException || error instanceof Error ? error.name : "";
  if (name === "QuotaExceededError") return "the storage for drawings is full";
  return error instanceof Error && error.message ? error.message : String(error);
}
