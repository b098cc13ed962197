import { restoreElements } from "@excalidraw/excalidraw";

type StoredElement = Record<string, unknown>;

export interface RepairedElements {
  elements: StoredElement[];
  // Something stored was dropped or given a new identity.
  damaged: boolean;
}

const POINTED_TYPES = new Set(["freedraw", "line", "arrow", "draw"]);

function isObject(value: unknown): value is StoredElement {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

const isCoordinate = (value: unknown) => typeof value === "number" && Number.isFinite(value);
const isPoint = (value: unknown) => Array.isArray(value) && value.length >= 2 && isCoordinate(value[0]) && isCoordinate(value[1]);

// The editor's restore trusts the shape of `points` (it reads their length
// before anything else) and throws on entries that are no objects; those
// cannot be repaired, so they go before it runs.
function restorable(entry: unknown): entry is StoredElement {
  if (!isObject(entry)) return false;
  if (!POINTED_TYPES.has(entry.type as string)) return true;
  return Array.isArray(entry.points) && entry.points.every(isPoint);
}

function restoreEach(entries: StoredElement[]): StoredElement[] {
  return entries.filter((entry) => {
    try {
      restoreElements([entry] as never, null);
      return true;
    } catch {
      return false;
    }
  });
}

function restore(entries: StoredElement[]): StoredElement[] {
  const run = (list: StoredElement[]) =>
    restoreElements(list as never, null, { repairBindings: true }) as unknown as StoredElement[];
  try {
    return run(entries);
  } catch {
    // One entry the editor cannot take must not cost the others.
    return run(restoreEach(entries));
  }
}

// A page's stored elements as the editor can open them: repaired with the
// editor's own restore, and only what cannot be repaired left out.
export function repairElements(stored: unknown): RepairedElements {
  if (!Array.isArray(stored)) return { elements: [], damaged: stored !== undefined };
  const candidates = stored.filter(restorable);
  const elements = restore(candidates);
  const damaged =
    candidates.length !== stored.length ||
    elements.length !== candidates.length ||
    elements.some((element, i) => element.id !== candidates[i].id);
  return { elements, damaged };
}
