import { ACTIONS, type HelpGroup } from "./actions";

export interface ShortcutRow {
  key: string;
  description: string;
}

export interface ShortcutGroup {
  title: string;
  shortcuts: ShortcutRow[];
}

export type KeyChip = { kind: "key"; text: string } | { kind: "separator"; text: "or" };

const KEY_NAMES: Record<string, string> = {
  ctrl: "Ctrl",
  control: "Ctrl",
  alt: "Alt",
  option: "Alt",
  shift: "Shift",
};

export function formatKeys(keys: string[]): string {
  return keys.map((key) => KEY_NAMES[key.toLowerCase()] ?? key).join("+");
}

export function splitKeyText(text: string): KeyChip[] {
  const chips: KeyChip[] = [];
  text.split(/ or /i).forEach((alternative, index) => {
    if (index > 0) chips.push({ kind: "separator", text: "or" });
    const trimmed = alternative.trim();
    if (trimmed.includes("+")) {
      for (const piece of trimmed.split("+")) chips.push({ kind: "key", text: piece.trim() });
    } else if (trimmed) {
      chips.push({ kind: "key", text: trimmed });
    }
  });
  return chips.length > 0 ? chips : [{ kind: "key", text }];
}

const HELP_GROUPS: { group: HelpGroup; title: string }[] = [
  { group: "global", title: "Global Shortcuts" },
  { group: "in-app", title: "In-App Shortcuts" },
  { group: "tools", title: "Excalidraw Tools" },
];

// The editor's own keys, which it binds; the page only lists them.
const EDITOR_KEYS: ShortcutRow[] = [
  { key: formatKeys(["Ctrl", "Z"]), description: "Undo" },
  { key: formatKeys(["Ctrl", "Shift", "Z"]), description: "Redo" },
  { key: formatKeys(["Ctrl", "C"]), description: "Copy" },
  { key: formatKeys(["Ctrl", "V"]), description: "Paste" },
  { key: formatKeys(["Ctrl", "D"]), description: "Duplicate" },
  { key: formatKeys(["Ctrl", "A"]), description: "Select all" },
  { key: "Delete", description: "Delete selected" },
];

export function buildShortcutGroups(): ShortcutGroup[] {
  const groups = HELP_GROUPS.map(({ group, title }) => ({
    title,
    shortcuts: ACTIONS.flatMap(({ help, shortcut }) =>
      help?.group === group ? [{ key: help.keys ?? shortcut ?? "", description: help.description }] : [],
    ),
  }));
  return [...groups, { title: "Excalidraw Actions", shortcuts: EDITOR_KEYS }];
}
