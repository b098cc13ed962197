// What the main page must tell the user about the storage of the drawings:
// saves that fail, and stored drawings that could not be read and were kept
// aside. Read by the storage notice through useSyncExternalStore.

export interface StorageHealthState {
  // Why the last save of the drawings failed, while it keeps failing.
  saveFailure: string | null;
  // Stored drawings that could not be read (all, or some of their elements):
  // where the stored text was kept, or null when it could not be kept.
  unreadable: { whole: boolean; keptIn: string | null } | null;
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
  unreadable(whole: boolean, keptIn: string | null) {
    update({ ...state, unreadable: { whole, keptIn } });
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
