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

// The whiteboard rows name the editor's own keys; it binds them, not us.
export function buildShortcutGroups(): ShortcutGroup[] {
  return [
    {
      title: "Global Shortcuts",
      shortcuts: [
        { key: formatKeys(["Ctrl", "Shift", "D"]), description: "Show/Hide window" },
        { key: formatKeys(["Ctrl", "Shift", "?"]), description: "Show keyboard shortcuts" },
        { key: formatKeys(["Ctrl", "Shift", "C"]), description: "Toggle cursor highlight" },
        { key: formatKeys(["Ctrl", "Shift", "X"]), description: "Toggle circle highlight" },
      ],
    },
    {
      title: "In-App Shortcuts",
      shortcuts: [
        { key: formatKeys(["Ctrl", "T"]), description: "Toggle transparent mode" },
        { key: formatKeys(["Ctrl", "Shift", "T"]), description: "Clear canvas" },
        { key: formatKeys(["Ctrl", "K"]), description: "Open command palette" },
      ],
    },
    {
      title: "Excalidraw Tools",
      shortcuts: [
        { key: "V or 1", description: "Selection tool" },
        { key: "R or 2", description: "Rectangle tool" },
        { key: "P or 7", description: "Draw tool" },
        { key: "T or 8", description: "Text tool" },
        { key: "E or 0", description: "Eraser tool" },
      ],
    },
    {
      title: "Excalidraw Actions",
      shortcuts: [
        { key: formatKeys(["Ctrl", "Z"]), description: "Undo" },
        { key: formatKeys(["Ctrl", "Shift", "Z"]), description: "Redo" },
        { key: formatKeys(["Ctrl", "C"]), description: "Copy" },
        { key: formatKeys(["Ctrl", "V"]), description: "Paste" },
        { key: formatKeys(["Ctrl", "D"]), description: "Duplicate" },
        { key: formatKeys(["Ctrl", "A"]), description: "Select all" },
        { key: "Delete", description: "Delete selected" },
      ],
    },
  ];
}
