import { vi } from "vitest";
import type { ChatRecord, PageRecord } from "../workspace/pageBook";
import { CHATS_KEY } from "../workspace/pageStorage";

export function page(id: string, extra: Partial<PageRecord> = {}): PageRecord {
  return { id, title: id, timestamp: 1_700_000_000_000, isPinned: false, elements: [], appState: {}, nextAutoNumber: 1, ...extra };
}

export function chat(id: string, pages: PageRecord[]): ChatRecord {
  return { id, title: id, timestamp: 1_700_000_000_000, pages };
}

export function storedChats(): ChatRecord[] {
  return JSON.parse(localStorage.getItem(CHATS_KEY) ?? "null");
}

// Makes writes of one key fail, as a full storage does.
export function failWritesOf(key: string) {
  const original = Storage.prototype.setItem;
  return vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, k: string, v: string) {
    if (k === key) throw new DOMException("quota exceeded", "QuotaExceededError");
    original.call(this, k, v);
  });
}

// Records the keys written, in order, while still writing them.
export function recordWrittenKeys(): string[] {
  const keys: string[] = [];
  const original = Storage.prototype.setItem;
  vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, k: string, v: string) {
    keys.push(k);
    original.call(this, k, v);
  });
  return keys;
}

// Keeps the logged failures out of the output and lets a test check them.
export function silenceErrors() {
  return vi.spyOn(console, "error").mockImplementation(() => {});
}
