import {
  Circle,
  Eraser,
  EyeOff,
  Highlighter,
  Image,
  Layers,
  LayoutPanelLeft,
  MousePointer2,
  MoveRight,
  PenLine,
  Pilcrow,
  Plus,
  RectangleHorizontal,
  RotateCcw,
  Search,
  Settings2,
  Shapes,
  Trash2,
  Waypoints,
  type LucideIcon,
} from "lucide-react";

// Everything the overlay lets the user do, in one table: the palette lists it,
// the shortcuts help shows its keys, the page binds its keys and the toolbar
// buttons run it.

export type PaletteCategory = "actions" | "view" | "tools";
export type HelpGroup = "global" | "in-app" | "tools";

/** The main page's state that some labels follow. */
export interface ActionFlags {
  sidebarOpen: boolean;
  showProperties: boolean;
  isTransparentMode: boolean;
  isAutoNumberingEnabled: boolean;
}

/** What the main page hands the palette to run. */
export interface PaletteOperations {
  onNewChat: () => void;
  onNewPage: () => void;
  onClearCanvas: () => void;
  onHideWindow: () => void;
  onToggleTransparency: () => void;
  onToggleSidebar: () => void;
  onToggleProperties: () => void;
  onShowShortcuts: () => void;
  onToggleAutoNumbering: () => void;
  onResetAutoNumbering: () => void;
  onSetTool: (toolType: string) => void;
  onToggleCursorHighlight: () => void;
  onToggleCursorCircleHighlight: () => void;
  onSetCursorHighlightColor: (color: string) => void;
  onSetCursorCircleHighlightColor: (color: string) => void;
}

export interface ActionOperations extends PaletteOperations {
  onTogglePalette: () => void;
}

export interface Action {
  id: string;
  label: string | ((flags: ActionFlags) => string);
  /** The palette group; an action without one is reached by its keys only. */
  category?: PaletteCategory;
  icon: LucideIcon;
  keywords: string;
  /** Key text beside the palette entry and in the help; display only. */
  shortcut?: string;
  /** The keys the page itself binds; global keys are bound natively, tool keys by the editor. */
  keyTest?: (event: KeyboardEvent) => boolean;
  /** The help row; `keys` when it shows more than the shortcut text. */
  help?: { group: HelpGroup; description: string; keys?: string };
  perform: (operations: ActionOperations) => void;
}

export const PALETTE_GROUPS: { category: PaletteCategory; heading: string }[] = [
  { category: "actions", heading: "Actions" },
  { category: "view", heading: "View" },
  { category: "tools", heading: "Tools" },
];

// Hex values the native colour check accepts (colour words would be refused).
export const PALETTE_COLORS = {
  green: "#00ff00",
  yellow: "#FFE066",
  red: "#ff0000",
} as const;

const withCtrl = (event: KeyboardEvent) => event.ctrlKey || event.metaKey;

// The tool keys are the whiteboard editor's own (display only; it binds them).
export const ACTIONS: readonly Action[] = [
  { id: "new-chat", label: "New chat", category: "actions", icon: Plus, keywords: "create chat", perform: (o) => o.onNewChat() },
  { id: "new-page", label: "New page", category: "actions", icon: Plus, keywords: "create page", perform: (o) => o.onNewPage() },
  {
    id: "toggle-window-visibility",
    label: "Hide window",
    category: "actions",
    icon: EyeOff,
    shortcut: "Ctrl+Shift+D",
    keywords: "hide show window",
    help: { group: "global", description: "Show/Hide window" },
    perform: (o) => o.onHideWindow(),
  },
  {
    id: "toggle-transparency",
    label: (flags) => (flags.isTransparentMode ? "Disable transparency" : "Enable transparency"),
    category: "actions",
    icon: Layers,
    shortcut: "Ctrl+T",
    keywords: "transparent opacity",
    // Shift does not matter; a Caps Lock "T" is not this key.
    keyTest: (event) => withCtrl(event) && event.key === "t",
    help: { group: "in-app", description: "Toggle transparent mode" },
    perform: (o) => o.onToggleTransparency(),
  },
  {
    id: "clear-canvas",
    label: "Clear canvas",
    category: "actions",
    icon: Trash2,
    shortcut: "Ctrl+Shift+T",
    keywords: "erase reset canvas",
    keyTest: (event) => withCtrl(event) && event.shiftKey && event.key === "T",
    help: { group: "in-app", description: "Clear canvas" },
    perform: (o) => o.onClearCanvas(),
  },
  {
    id: "open-command-palette",
    label: "Open command palette",
    icon: Search,
    shortcut: "Ctrl+K",
    keywords: "",
    keyTest: (event) => withCtrl(event) && event.key.toLowerCase() === "k",
    help: { group: "in-app", description: "Open command palette" },
    perform: (o) => o.onTogglePalette(),
  },
  {
    id: "toggle-auto-numbering",
    label: (flags) => (flags.isAutoNumberingEnabled ? "Disable auto numbering" : "Enable auto numbering"),
    category: "actions",
    icon: Circle,
    keywords: "number markers",
    perform: (o) => o.onToggleAutoNumbering(),
  },
  {
    id: "reset-auto-numbering",
    label: "Reset auto numbering",
    category: "actions",
    icon: RotateCcw,
    keywords: "reset marker number",
    perform: (o) => o.onResetAutoNumbering(),
  },
  {
    id: "toggle-sidebar",
    label: (flags) => (flags.sidebarOpen ? "Close sidebar" : "Open sidebar"),
    category: "view",
    icon: LayoutPanelLeft,
    keywords: "open close sidebar",
    perform: (o) => o.onToggleSidebar(),
  },
  {
    id: "toggle-properties",
    label: (flags) => (flags.showProperties ? "Hide properties panel" : "Show properties panel"),
    category: "view",
    icon: Settings2,
    keywords: "open close properties",
    perform: (o) => o.onToggleProperties(),
  },
  {
    id: "show-shortcuts",
    label: "Show keyboard shortcuts",
    category: "view",
    icon: Waypoints,
    shortcut: "Ctrl+Shift+?",
    keywords: "help shortcuts",
    help: { group: "global", description: "Show keyboard shortcuts" },
    perform: (o) => o.onShowShortcuts(),
  },
  tool("selection", "Selection", MousePointer2, "V", "select pointer", "selection", "V or 1"),
  tool("rectangle", "Rectangle", RectangleHorizontal, "R", "shape rectangle", "rectangle", "R or 2"),
  tool("draw", "Draw", PenLine, "P", "pencil free draw", "freedraw", "P or 7"),
  tool("text", "Text", Pilcrow, "T", "add text", "text", "T or 8"),
  tool("eraser", "Eraser", Eraser, "E", "erase delete", "eraser", "E or 0"),
  tool("arrow", "Arrow", MoveRight, "A", "arrow connector", "arrow"),
  tool("line", "Line", Waypoints, "L", "line segment", "line"),
  tool("ellipse", "Ellipse", Shapes, "O", "circle ellipse", "ellipse"),
  tool("diamond", "Diamond", Shapes, "D", "diamond rhombus", "diamond"),
  tool("image", "Image", Image, "9", "image import", "image"),
  {
    id: "cursor-highlight-toggle",
    label: "Cursor highlight: Toggle",
    category: "tools",
    icon: Highlighter,
    shortcut: "Ctrl+Shift+C",
    keywords: "cursor spotlight",
    help: { group: "global", description: "Toggle cursor highlight" },
    perform: (o) => o.onToggleCursorHighlight(),
  },
  ...colours("cursor-color", "Cursor color", "cursor", (o, colour) => o.onSetCursorHighlightColor(colour)),
  {
    id: "cursor-circle-highlight-toggle",
    label: "Circle highlight: Toggle",
    category: "tools",
    icon: Highlighter,
    shortcut: "Ctrl+Shift+X",
    keywords: "cursor circle spotlight",
    help: { group: "global", description: "Toggle circle highlight" },
    perform: (o) => o.onToggleCursorCircleHighlight(),
  },
  ...colours("cursor-circle-color", "Circle color", "cursor circle", (o, colour) =>
    o.onSetCursorCircleHighlightColor(colour),
  ),
];

// The help names the editor's tools by both their keys; the palette shows the letter.
function tool(
  name: string,
  title: string,
  icon: LucideIcon,
  shortcut: string,
  keywords: string,
  toolType: string,
  helpKeys?: string,
): Action {
  return {
    id: `tool-${name}`,
    label: `Tool: ${title}`,
    category: "tools",
    icon,
    shortcut,
    keywords,
    help: helpKeys ? { group: "tools", description: `${title} tool`, keys: helpKeys } : undefined,
    perform: (o) => o.onSetTool(toolType),
  };
}

function colours(
  idPrefix: string,
  labelPrefix: string,
  keywordPrefix: string,
  apply: (operations: ActionOperations, colour: string) => void,
): Action[] {
  return (["green", "yellow", "red"] as const).map((name) => {
    const word = name[0].toUpperCase() + name.slice(1);
    return {
      id: `${idPrefix}-${name}`,
      label: `${labelPrefix}: ${word}`,
      category: "tools",
      icon: Circle,
      keywords: `${keywordPrefix} ${name}`,
      perform: (o) => apply(o, PALETTE_COLORS[name]),
    };
  });
}

export function labelOf(action: Action, flags: ActionFlags): string {
  return typeof action.label === "function" ? action.label(flags) : action.label;
}

export function actionById(id: string): Action {
  const action = ACTIONS.find((candidate) => candidate.id === id);
  if (!action) throw new Error(`no action ${id}`);
  return action;
}
