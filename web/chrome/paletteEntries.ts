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
  Settings2,
  Shapes,
  Trash2,
  Waypoints,
  type LucideIcon,
} from "lucide-react";

export type PaletteCategory = "actions" | "view" | "tools";

export interface PaletteEntry {
  id: string;
  label: string;
  category: PaletteCategory;
  icon: LucideIcon;
  shortcut?: string;
  keywords: string;
  toolType?: string;
}

export interface PaletteFlags {
  sidebarOpen: boolean;
  showProperties: boolean;
  isTransparentMode: boolean;
  isAutoNumberingEnabled: boolean;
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

// The tool keys are the whiteboard editor's own (display only; it binds them).
export function buildPaletteEntries(flags: PaletteFlags): PaletteEntry[] {
  return [
    { id: "new-chat", label: "New chat", category: "actions", icon: Plus, keywords: "create chat" },
    { id: "new-page", label: "New page", category: "actions", icon: Plus, keywords: "create page" },
    {
      id: "toggle-window-visibility",
      label: "Hide window",
      category: "actions",
      icon: EyeOff,
      shortcut: "Ctrl+Shift+D",
      keywords: "hide show window",
    },
    {
      id: "toggle-transparency",
      label: flags.isTransparentMode ? "Disable transparency" : "Enable transparency",
      category: "actions",
      icon: Layers,
      shortcut: "Ctrl+T",
      keywords: "transparent opacity",
    },
    {
      id: "clear-canvas",
      label: "Clear canvas",
      category: "actions",
      icon: Trash2,
      shortcut: "Ctrl+Shift+T",
      keywords: "erase reset canvas",
    },
    {
      id: "toggle-auto-numbering",
      label: flags.isAutoNumberingEnabled ? "Disable auto numbering" : "Enable auto numbering",
      category: "actions",
      icon: Circle,
      keywords: "number markers",
    },
    {
      id: "reset-auto-numbering",
      label: "Reset auto numbering",
      category: "actions",
      icon: RotateCcw,
      keywords: "reset marker number",
    },
    {
      id: "toggle-sidebar",
      label: flags.sidebarOpen ? "Close sidebar" : "Open sidebar",
      category: "view",
      icon: LayoutPanelLeft,
      keywords: "open close sidebar",
    },
    {
      id: "toggle-properties",
      label: flags.showProperties ? "Hide properties panel" : "Show properties panel",
      category: "view",
      icon: Settings2,
      keywords: "open close properties",
    },
    {
      id: "show-shortcuts",
      label: "Show keyboard shortcuts",
      category: "view",
      icon: Waypoints,
      shortcut: "Ctrl+Shift+?",
      keywords: "help shortcuts",
    },
    tool("tool-selection", "Tool: Selection", MousePointer2, "V", "select pointer", "selection"),
    tool("tool-rectangle", "Tool: Rectangle", RectangleHorizontal, "R", "shape rectangle", "rectangle"),
    tool("tool-draw", "Tool: Draw", PenLine, "P", "pencil free draw", "freedraw"),
    tool("tool-text", "Tool: Text", Pilcrow, "T", "add text", "text"),
    tool("tool-eraser", "Tool: Eraser", Eraser, "E", "erase delete", "eraser"),
    tool("tool-arrow", "Tool: Arrow", MoveRight, "A", "arrow connector", "arrow"),
    tool("tool-line", "Tool: Line", Waypoints, "L", "line segment", "line"),
    tool("tool-ellipse", "Tool: Ellipse", Shapes, "O", "circle ellipse", "ellipse"),
    tool("tool-diamond", "Tool: Diamond", Shapes, "D", "diamond rhombus", "diamond"),
    tool("tool-image", "Tool: Image", Image, "9", "image import", "image"),
    {
      id: "cursor-highlight-toggle",
      label: "Cursor highlight: Toggle",
      category: "tools",
      icon: Highlighter,
      shortcut: "Ctrl+Shift+C",
      keywords: "cursor spotlight",
    },
    colour("cursor-color-green", "Cursor color: Green", "cursor green"),
    colour("cursor-color-yellow", "Cursor color: Yellow", "cursor yellow"),
    colour("cursor-color-red", "Cursor color: Red", "cursor red"),
    {
      id: "cursor-circle-highlight-toggle",
      label: "Circle highlight: Toggle",
      category: "tools",
      icon: Highlighter,
      shortcut: "Ctrl+Shift+X",
      keywords: "cursor circle spotlight",
    },
    colour("cursor-circle-color-green", "Circle color: Green", "cursor circle green"),
    colour("cursor-circle-color-yellow", "Circle color: Yellow", "cursor circle yellow"),
    colour("cursor-circle-color-red", "Circle color: Red", "cursor circle red"),
  ];
}

function tool(
  id: string,
  label: string,
  icon: LucideIcon,
  shortcut: string,
  keywords: string,
  toolType: string,
): PaletteEntry {
  return { id, label, category: "tools", icon, shortcut, keywords, toolType };
}

function colour(id: string, label: string, keywords: string): PaletteEntry {
  return { id, label, category: "tools", icon: Circle, keywords };
}
