import { driver, type Config, type DriveStep, type Driver } from "driver.js";

export const TUTORIAL_COMPLETED_KEY = "inkveil_tutorial_completed";
export const TOOLBAR_PROXY_ID = "driver-toolbar-proxy";
export const TOOLBAR_PROXY_PADDING = 8;
export const TOOLBAR_PROXY_OFFSET_X = 10;
export const TUTORIAL_AUTO_START_DELAY_MS = 300;
export const TUTORIAL_POPOVER_CLASS = "inkveil-tutorial-popover";

const STAGE = { padding: 12, radius: 12 };
const PROXY_STAGE = { padding: 4, radius: 6 };

const CANVAS = '[data-tour="tutorial-canvas"]';
const toolbar = (tool: string) => `${CANVAS} .excalidraw [data-testid="toolbar-${tool}"]`;

export const tutorialSelectors = {
  canvas: CANVAS,
  hideWindow: '[data-tour="tutorial-hide-window"]',
  transparency: '[data-tour="tutorial-transparency"]',
  clearCanvas: '[data-tour="tutorial-clear-canvas"]',
  propertiesPanel: ".app-container.properties-open .App-menu__left",
  selectionTool: toolbar("selection"),
  rectangleTool: toolbar("rectangle"),
  diamondTool: toolbar("diamond"),
  ellipseTool: toolbar("ellipse"),
  arrowTool: toolbar("arrow"),
  lineTool: toolbar("line"),
  freedrawTool: toolbar("freedraw"),
  textTool: toolbar("text"),
  imageTool: toolbar("image"),
  eraserTool: toolbar("eraser"),
  handTool: toolbar("hand"),
  lockTool: toolbar("lock"),
} as const;

type ToolKey = Extract<keyof typeof tutorialSelectors, `${string}Tool`>;

const TOOL_STEPS: { tool: ToolKey; title: string; description: string }[] = [
  {
    tool: "selectionTool",
    title: "Select and move",
    description: "Use the selection tool to move, resize, and adjust elements already on the canvas.",
  },
  {
    tool: "rectangleTool",
    title: "Draw rectangles",
    description: "Pick rectangle when you want quick boxes, cards, and layout blocks.",
  },
  {
    tool: "diamondTool",
    title: "Draw diamonds",
    description: "Use diamond for decisions, flowchart steps, and shapes that need extra emphasis.",
  },
  {
    tool: "ellipseTool",
    title: "Draw ellipses",
    description: "Pick ellipse for circles, rounded callouts, and soft visual groupings.",
  },
  {
    tool: "arrowTool",
    title: "Connect with arrows",
    description: "Use arrows to point things out and show direction between ideas on the canvas.",
  },
  {
    tool: "lineTool",
    title: "Draw lines",
    description: "Use straight lines for dividers, connectors, and simple structure guides.",
  },
  {
    tool: "freedrawTool",
    title: "Freehand sketch",
    description: "Use draw for fast pen-style sketching, annotations, and rough ideas.",
  },
  {
    tool: "textTool",
    title: "Add text",
    description: "Use text to label ideas, add notes, or turn sketches into clear callouts.",
  },
  {
    tool: "imageTool",
    title: "Insert images",
    description: "Add screenshots, references, or visual assets directly onto the canvas.",
  },
  {
    tool: "eraserTool",
    title: "Erase elements",
    description: "Use the eraser to quickly remove strokes and shapes you no longer need.",
  },
  {
    tool: "handTool",
    title: "Pan the canvas",
    description: "Use the hand tool to move around large drawings without changing your content.",
  },
  {
    tool: "lockTool",
    title: "Keep a tool active",
    description: "Turn on lock when you want to keep drawing with the same tool again and again.",
  },
];

export function readTutorialCompleted(): boolean {
  try {
    return localStorage.getItem(TUTORIAL_COMPLETED_KEY) === "true";
  } catch (error) {
    console.error("Failed to read tutorial completion state:", error);
    return false;
  }
}

export function saveTutorialCompleted(completed: boolean): void {
  try {
    localStorage.setItem(TUTORIAL_COMPLETED_KEY, String(completed));
  } catch (error) {
    console.error("Failed to save tutorial completion state:", error);
  }
}

export function hasTutorialAnchors(): boolean {
  if (typeof document === "undefined") return false;
  const required = [
    tutorialSelectors.canvas,
    tutorialSelectors.hideWindow,
    tutorialSelectors.transparency,
    tutorialSelectors.clearCanvas,
  ];
  return required.every((selector) => document.querySelector(selector) !== null);
}

export function isElementVisible(selector: string): boolean {
  const element = document.querySelector(selector);
  if (!element) return false;
  const style = window.getComputedStyle(element);
  if (style.display === "none" || style.visibility === "hidden") return false;
  const box = element.getBoundingClientRect();
  return box.width > 0 && box.height > 0;
}

export function removeToolbarProxy(): void {
  document.getElementById(TOOLBAR_PROXY_ID)?.remove();
}

// The toolbar buttons sit in a tight row inside the editor's own stacking
// context, so a tool step highlights a fixed box laid over the button instead.
export function createToolbarProxy(selector: string): HTMLElement {
  const button = document.querySelector(selector);
  if (!button) return document.createElement("div");
  removeToolbarProxy();
  const box = button.getBoundingClientRect();
  const proxy = document.createElement("div");
  proxy.id = TOOLBAR_PROXY_ID;
  Object.assign(proxy.style, {
    position: "fixed",
    top: `${box.top - TOOLBAR_PROXY_PADDING}px`,
    left: `${box.left + TOOLBAR_PROXY_OFFSET_X - TOOLBAR_PROXY_PADDING}px`,
    width: `${box.width + TOOLBAR_PROXY_PADDING * 2}px`,
    height: `${box.height + TOOLBAR_PROXY_PADDING * 2}px`,
    pointerEvents: "none",
  });
  document.body.appendChild(proxy);
  return proxy;
}

const below = { side: "bottom", align: "center" } as const;

export function buildTutorialSteps(): DriveStep[] {
  const steps: DriveStep[] = [
    {
      popover: {
        title: "Welcome to Inkveil",
        description: "This quick tour shows the core controls so you can start drawing right away.",
      },
    },
    {
      element: tutorialSelectors.canvas,
      disableActiveInteraction: true,
      popover: {
        title: "Your drawing canvas",
        description: "This is your transparent Inkveil canvas. Start sketching here as soon as the tour ends.",
        ...below,
      },
    },
  ];

  for (const { tool, title, description } of TOOL_STEPS) {
    const selector = tutorialSelectors[tool];
    if (!isElementVisible(selector)) continue;
    steps.push({
      element: () => createToolbarProxy(selector),
      disableActiveInteraction: true,
      popover: { title, description, ...below },
    });
  }

  if (isElementVisible(tutorialSelectors.propertiesPanel)) {
    steps.push({
      element: tutorialSelectors.propertiesPanel,
      disableActiveInteraction: true,
      popover: {
        title: "Edit element properties",
        description:
          "Use this panel to adjust stroke, background, opacity, and layer order for the selected shape.",
        side: "right",
        align: "start",
      },
    });
  }

  steps.push(
    {
      element: tutorialSelectors.hideWindow,
      disableActiveInteraction: true,
      popover: {
        title: "Hide the app",
        description: "Use this control or the global shortcut Ctrl+Shift+D to hide Inkveil and bring it back later.",
        ...below,
      },
    },
    {
      element: tutorialSelectors.transparency,
      disableActiveInteraction: true,
      popover: {
        title: "Toggle transparency",
        description: "Switch between a fully transparent canvas and a dark transparent background while you draw.",
        ...below,
      },
    },
    {
      element: tutorialSelectors.clearCanvas,
      disableActiveInteraction: true,
      popover: {
        title: "Clear the current page",
        description:
          "This clears only the active page and always asks for confirmation before removing your drawing.",
        ...below,
      },
    },
    {
      popover: {
        title: "You are ready",
        description:
          "Replay this tour from the tray menu item Show Instruction. Use Ctrl+Shift+? any time to open the keyboard shortcuts modal.",
      },
    },
  );
  return steps;
}

export function createTutorialDriver(onComplete: () => void): Driver {
  let ended = false;
  const end = () => {
    if (ended) return;
    ended = true;
    removeToolbarProxy();
    onComplete();
  };
  const config: Config = {
    steps: buildTutorialSteps(),
    animate: true,
    smoothScroll: true,
    allowClose: true,
    overlayOpacity: 0.55,
    stagePadding: STAGE.padding,
    stageRadius: STAGE.radius,
    popoverClass: TUTORIAL_POPOVER_CLASS,
    showButtons: ["previous", "next", "close"],
    showProgress: true,
    progressText: "{{current}} / {{total}}",
    nextBtnText: "Next",
    prevBtnText: "Back",
    doneBtnText: "Start drawing",
    disableActiveInteraction: true,
    onHighlightStarted: (element, _step, { driver: tour }) => {
      const stage = element?.id === TOOLBAR_PROXY_ID ? PROXY_STAGE : STAGE;
      tour.setConfig({ ...tour.getConfig(), stagePadding: stage.padding, stageRadius: stage.radius });
    },
    // Every way out (close, Escape, overlay, last step) comes here first.
    onDestroyStarted: (_element, _step, { driver: tour }) => tour.destroy(),
    onDestroyed: end,
  };
  const tour = driver(config);
  // driver.js skips onDestroyed when the tour ends before the first step's
  // highlight animation has finished (its active step is only recorded then),
  // which would leave the tour running in our state forever.
  const destroy = tour.destroy;
  tour.destroy = () => {
    destroy();
    end();
  };
  return tour;
}
