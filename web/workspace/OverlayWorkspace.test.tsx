import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installMockBridge, type MockBridge } from "../test/mockBridge";
import { editor } from "../test/fakeEditor";
import type { ChatRecord, PageRecord } from "./pageBook";
import { CHATS_KEY } from "./pageStorage";
import { storageHealth } from "./storageHealth";
import { SAVE_DELAY_MS } from "./useSaveWhileDrawing";
import { OverlayWorkspace } from "./OverlayWorkspace";

vi.mock("@excalidraw/excalidraw", () => import("../test/fakeEditor"));

// The chrome pieces show only what the workspace hands them.
vi.mock("../chrome/OverlayCommandPalette", () => ({
  OverlayCommandPalette: (p: { open: boolean }) => <div data-testid="palette" data-open={String(p.open)} />,
}));
vi.mock("../chrome/SettingsDialog", () => ({
  SettingsDialog: (p: { isOpen: boolean }) => <div data-testid="settings" data-open={String(p.isOpen)} />,
}));
vi.mock("../chrome/ShortcutsModal", () => ({
  ShortcutsModal: (p: { isOpen: boolean }) => <div data-testid="shortcuts" data-open={String(p.isOpen)} />,
}));
vi.mock("../chrome/UpdateNotice", () => ({ UpdateNotice: () => null }));

const tour = vi.hoisted(() => ({
  destroy: () => {},
  startTutorial: () => {},
  running: false,
}));
vi.mock("../chrome/useOnboardingTour", () => ({
  useOnboardingTour: () => ({
    tutorialCompleted: true,
    isTutorialActive: tour.running,
    tutorialDriverRef: { current: tour.running ? { destroy: tour.destroy, isActive: () => true } : null },
    startTutorial: tour.startTutorial,
  }),
}));

let bridge: MockBridge;
let confirmAnswer: boolean;

beforeEach(() => {
  editor.reset();
  confirmAnswer = true;
  tour.running = false;
  tour.destroy = vi.fn();
  tour.startTutorial = vi.fn();
  bridge = installMockBridge({
    set_window_opacity: null,
    toggle_window_visibility: null,
    "plugin:dialog|confirm": () => confirmAnswer,
  });
});

afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
  storageHealth.dismissUnreadable();
  storageHealth.saveSucceeded();
});

// Lets the bridge's promises settle.
const settle = () => act(async () => {});

async function mountWorkspace() {
  const view = render(<OverlayWorkspace />);
  await settle();
  return view;
}

function press(key: string, modifiers: { ctrlKey?: boolean; metaKey?: boolean; shiftKey?: boolean } = {}, target: Element = document.body) {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...modifiers });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

function storedChats(): ChatRecord[] {
  return JSON.parse(localStorage.getItem(CHATS_KEY) ?? "null");
}

describe("backdrop tint", () => {
  it.each([
    ["absent", null, 0, "Enable transparency (Black 65%) (Ctrl+T)"],
    ["true", "true", 0.8, "Disable transparency (Ctrl+T)"],
    ["TRUE", "TRUE", 0, "Enable transparency (Black 65%) (Ctrl+T)"],
    ["1", "1", 0, "Enable transparency (Black 65%) (Ctrl+T)"],
  ])("starts from a stored value %s", async (_name, stored, opacity, title) => {
    if (stored !== null) localStorage.setItem("transparentMode", stored);
    await mountWorkspace();
    expect(bridge.callsOf("set_window_opacity")).toEqual([{ r: 0, g: 0, b: 0, opacity }]);
    expect(screen.getByTestId("transparent-mode-button")).toHaveAttribute("title", title);
  });

  it("turns off and on again with Ctrl+T, storing each value", async () => {
    localStorage.setItem("transparentMode", "true");
    await mountWorkspace();
    press("t", { ctrlKey: true });
    await settle();
    expect(localStorage.getItem("transparentMode")).toBe("false");
    press("t", { ctrlKey: true });
    await settle();
    expect(localStorage.getItem("transparentMode")).toBe("true");
    expect(bridge.callsOf("set_window_opacity").map((a) => a.opacity)).toEqual([0.8, 0, 0.8]);
    expect(screen.getByTestId("transparent-mode-button")).toHaveAttribute("title", "Disable transparency (Ctrl+T)");
  });

  it("keeps the flag when the backdrop cannot be applied", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.setCommand("set_window_opacity", () => {
      throw new Error("no window");
    });
    await mountWorkspace();
    expect(errors).toHaveBeenCalledWith("Failed to set initial opacity:", "no window");
    fireEvent.click(screen.getByTestId("transparent-mode-button"));
    await settle();
    expect(errors).toHaveBeenCalledWith("Failed to set transparent mode:", "no window");
    expect(localStorage.getItem("transparentMode")).toBe("true");
    expect(screen.getByTestId("transparent-mode-button")).toHaveAttribute("title", "Disable transparency (Ctrl+T)");
  });
});

describe("page keys", () => {
  it.each([
    ["Ctrl+K", "k", { ctrlKey: true }, "palette"],
    ["Ctrl+Shift+K", "K", { ctrlKey: true, shiftKey: true }, "palette"],
    ["Meta+K", "k", { metaKey: true }, "palette"],
    ["Ctrl+Shift+T", "T", { ctrlKey: true, shiftKey: true }, "clear"],
    ["Meta+Shift+T", "T", { metaKey: true, shiftKey: true }, "clear"],
    ["Ctrl+T", "t", { ctrlKey: true }, "tint"],
    ["Ctrl+Shift+t", "t", { ctrlKey: true, shiftKey: true }, "tint"],
    ["Meta+T", "t", { metaKey: true }, "tint"],
    ["Ctrl with a Caps Lock T", "T", { ctrlKey: true }, "nothing"],
    ["T alone", "t", {}, "nothing"],
    ["Ctrl+Z", "z", { ctrlKey: true }, "nothing"],
  ])("%s", async (_name, key, modifiers, effect) => {
    await mountWorkspace();
    const canvas = screen.getByTestId("fake-editor");
    const reachedEditor = vi.fn();
    canvas.addEventListener("keydown", reachedEditor);
    const event = press(key, modifiers, canvas);
    await settle();

    expect(screen.getByTestId("palette")).toHaveAttribute("data-open", String(effect === "palette"));
    expect(bridge.callsOf("plugin:dialog|confirm")).toHaveLength(effect === "clear" ? 1 : 0);
    expect(bridge.callsOf("set_window_opacity")).toHaveLength(effect === "tint" ? 2 : 1);
    expect(event.defaultPrevented).toBe(effect !== "nothing");
    expect(reachedEditor).toHaveBeenCalledTimes(effect === "nothing" ? 1 : 0);
  });

  it("closes the palette with a second Ctrl+K", async () => {
    await mountWorkspace();
    press("k", { ctrlKey: true });
    press("k", { ctrlKey: true });
    expect(screen.getByTestId("palette")).toHaveAttribute("data-open", "false");
  });
});

// Opens a stored page from an earlier start; gives the view state its canvas opened with.
async function openStoredPage(appState: Record<string, unknown>) {
  const saved: PageRecord = {
    id: "saved", title: "Saved", timestamp: Date.now(), isPinned: false, nextAutoNumber: 1, elements: [{ id: "e" }], appState,
  };
  localStorage.setItem(CHATS_KEY, JSON.stringify([{ id: "old", title: "Old", timestamp: Date.now(), pages: [saved] }]));
  await mountWorkspace();
  fireEvent.click(screen.getByTitle("Open sidebar"));
  fireEvent.click(screen.getByText("Old"));
  await settle();
  return editor.latest().opened.at(-1)!.appState;
}

describe("canvas and store", () => {
  it("mounts the canvas for a fresh page with the red pen on a transparent background", async () => {
    await mountWorkspace();
    const initial = editor.latest().initialData;
    expect(initial.elements).toEqual([]);
    expect(initial.appState).toMatchObject({
      zenModeEnabled: false,
      viewBackgroundColor: "transparent",
      currentItemStrokeColor: "#ff0000",
      currentItemStrokeWidth: 1,
      activeTool: { type: "freedraw", customType: null },
    });
    expect(screen.getByTestId("tutorial-canvas")).toContainElement(screen.getByTestId("fake-editor"));
  });

  it("saves the drawing when the page goes, on pagehide as well as beforeunload", async () => {
    await mountWorkspace();
    for (const event of ["pagehide", "beforeunload"]) {
      localStorage.clear();
      editor.latest().elements = [{ id: `drawn-before-${event}` }];
      act(() => {
        window.dispatchEvent(new Event(event));
      });
      expect(storedChats()[0].pages[0].elements).toEqual([{ id: `drawn-before-${event}` }]);
    }
  });

  it("keeps unsaved strokes on the canvas through pin, rename and reset", async () => {
    await mountWorkspace();
    const canvas = editor.latest();
    canvas.elements = [{ id: "unsaved" }];
    fireEvent.click(screen.getByTitle("Open sidebar"));
    fireEvent.click(screen.getAllByText(/ pages$/)[0]);
    const row = () => screen.getByText(/^Drawing /).closest("div[class*=pageItem]") as HTMLElement;
    fireEvent.click(within(row()).getByTitle("Pin"));
    fireEvent.click(screen.getByTitle("Reset auto numbering to 1"));
    fireEvent.click(within(row()).getByTitle("Rename"));
    const field = screen.getByRole("textbox");
    fireEvent.change(field, { target: { value: "Renamed" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();

    expect(storedChats()[0].pages[0]).toMatchObject({ title: "Renamed", isPinned: true });
    expect(editor.mounts).toHaveLength(1);
    expect(canvas.updateScene).not.toHaveBeenCalled();
    expect(canvas.elements).toEqual([{ id: "unsaved" }]);
  });

  it("opens a new page in the same canvas and gives the old page's strokes back later", async () => {
    await mountWorkspace();
    const canvas = editor.latest();
    canvas.elements = [{ id: "stroke" }];
    fireEvent.click(screen.getByTitle("Open sidebar"));
    fireEvent.click(screen.getAllByText(/ pages$/)[0]);
    fireEvent.click(screen.getByTitle("New page"));
    await settle();
    expect(editor.mounts).toHaveLength(1);
    expect(canvas.opened.at(-1)!.elements).toEqual([]);
    expect(storedChats()[0].pages[0].elements).toEqual([{ id: "stroke" }]);
    // What the store saves now is the new page's.
    canvas.elements = [{ id: "second" }];
    act(() => {
      window.dispatchEvent(new Event("pagehide"));
    });
    expect(storedChats()[0].pages.map((page) => page.elements)).toEqual([[{ id: "stroke" }], [{ id: "second" }]]);

    // Back on the first page, its strokes come back from the store.
    fireEvent.click(screen.getAllByText(/^Drawing /)[0]);
    await settle();
    expect(canvas.opened.at(-1)!.elements).toEqual([{ id: "stroke" }]);
  });

  it("keeps the canvas out of sight until the editor has read its page, and opens a page chosen meanwhile after it", async () => {
    // Until then the editor paints its own white background over the screen.
    editor.holdFirstReport = true;
    await mountWorkspace();
    const wrapper = screen.getByTestId("tutorial-canvas");
    expect(wrapper.style.visibility).toBe("hidden");
    const canvas = editor.latest();
    canvas.elements = [{ id: "not read yet" }];
    fireEvent.click(screen.getByTitle("Open sidebar"));
    fireEvent.click(screen.getAllByText(/ pages$/)[0]);
    fireEvent.click(screen.getByTitle("New page"));
    await settle();
    // No save took the scene of an editor that had not read its page.
    expect(storedChats()[0].pages[0].elements).toEqual([]);
    expect(canvas.opened).toHaveLength(1);
    expect(screen.getByTestId("tutorial-canvas").style.visibility).toBe("hidden");

    act(() => canvas.change({}));
    expect(canvas.opened).toHaveLength(2);
    expect(screen.getByTestId("tutorial-canvas").style.visibility).toBe("");
    expect(editor.mounts).toHaveLength(1);
  });

  it("gives a page saved earlier its own tool and colour back, with stroke width 1", async () => {
    const appState = await openStoredPage({
      activeTool: { type: "rectangle", customType: null }, currentItemStrokeColor: "#0000ff", currentItemStrokeWidth: 4, zoom: { value: 2 }, width: 10,
    });
    expect(appState).toMatchObject({
      activeTool: { type: "rectangle" },
      currentItemStrokeColor: "#0000ff",
      currentItemStrokeWidth: 1,
      zoom: { value: 2 },
      viewBackgroundColor: "transparent",
    });
    expect(appState).not.toHaveProperty("width");
  });

  it("restores only the view of a page opened again: no dialog, toast, popup, sidebar or edited element", async () => {
    const view = {
      scrollX: 120, scrollY: -40, zoom: { value: 1.5 },
      activeTool: { type: "ellipse", customType: null }, currentItemStrokeColor: "#00aa00", currentItemFontSize: 28,
    };
    const moment = {
      openDialog: { name: "help" }, toast: { message: "Copied" }, openPopup: "canvasBackground", openMenu: "canvas",
      openSidebar: { name: "library" }, contextMenu: { items: [] }, editingTextElement: { id: "t" }, newElement: { id: "n" },
      selectedElementIds: { e: true }, showHyperlinkPopup: "editor", viewModeEnabled: true, width: 10, offsetTop: 5,
    };
    const appState = await openStoredPage({ ...view, ...moment });
    expect(appState).toMatchObject(view);
    for (const key of Object.keys(moment)) expect(appState).not.toHaveProperty(key);
  });

  it("empties the canvas after the confirmation and only then", async () => {
    await mountWorkspace();
    const canvas = editor.latest();
    canvas.elements = [{ id: "x" }];
    confirmAnswer = false;
    fireEvent.click(screen.getByTestId("clear-canvas-button"));
    await settle();
    expect(canvas.elements).toEqual([{ id: "x" }]);
    confirmAnswer = true;
    fireEvent.click(screen.getByTestId("clear-canvas-button"));
    await settle();
    expect(canvas.elements).toEqual([]);
    expect(storedChats()[0].pages[0].elements).toEqual([]);
    for (const [scene] of canvas.updateScene.mock.calls) expect(scene).not.toHaveProperty("appState");
  });
});

describe("saving while drawing", () => {
  const stroke = (id: string, version: number) => ({ id, type: "freedraw", version });
  const storedElements = () => storedChats()?.[0].pages[0].elements;

  async function drawingCanvas() {
    await mountWorkspace();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    localStorage.clear();
    return editor.latest();
  }

  it("saves a second after the last change of the scene, not before", async () => {
    const canvas = await drawingCanvas();
    canvas.change({ elements: [stroke("a", 1)] });
    act(() => vi.advanceTimersByTime(600));
    canvas.change({ elements: [stroke("a", 2)] });
    act(() => vi.advanceTimersByTime(SAVE_DELAY_MS - 1));
    expect(storedElements()).toBeUndefined();
    act(() => vi.advanceTimersByTime(1));
    expect(storedElements()).toEqual([stroke("a", 2)]);
  });

  it("leaves the view alone: a change of zoom or tool alone writes nothing", async () => {
    const canvas = await drawingCanvas();
    canvas.change({ appState: { zoom: { value: 2 }, activeTool: { type: "rectangle" } } });
    act(() => vi.advanceTimersByTime(5 * SAVE_DELAY_MS));
    expect(storedElements()).toBeUndefined();
  });

  it("never saves within a stroke, and saves a second after it ends", async () => {
    const canvas = await drawingCanvas();
    canvas.change({ elements: [stroke("a", 1)], appState: { cursorButton: "down", newElement: { id: "a" } } });
    act(() => vi.advanceTimersByTime(3 * SAVE_DELAY_MS));
    expect(storedElements()).toBeUndefined();
    // The pen is lifted without a further change of the stroke.
    canvas.change({ appState: { cursorButton: "up", newElement: null } });
    act(() => vi.advanceTimersByTime(SAVE_DELAY_MS - 1));
    expect(storedElements()).toBeUndefined();
    act(() => vi.advanceTimersByTime(1));
    expect(storedElements()).toEqual([stroke("a", 1)]);
  });
});

describe("storage notices", () => {
  function failChatWrites() {
    const original = Storage.prototype.setItem;
    return vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, k: string, v: string) {
      if (k === CHATS_KEY) throw new DOMException("quota exceeded", "QuotaExceededError");
      original.call(this, k, v);
    });
  }

  it("shows that saves fail until one succeeds", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await mountWorkspace();
    const failing = failChatWrites();
    fireEvent.click(screen.getByTitle("Reset auto numbering to 1"));
    const notice = await screen.findByTestId("save-failure-notice");
    expect(notice).toHaveTextContent("Drawings are not being saved");
    expect(notice).toHaveTextContent("the storage for drawings is full");
    expect(notice).toHaveTextContent("What you draw from now on is not kept");
    expect(notice).toHaveTextContent("Deleting pages you no longer need");
    // Another failing save leaves it up; a successful one takes it away.
    fireEvent.click(screen.getByTitle("Reset auto numbering to 1"));
    expect(screen.getByTestId("save-failure-notice")).toBeInTheDocument();
    failing.mockRestore();
    fireEvent.click(screen.getByTitle("Reset auto numbering to 1"));
    expect(screen.queryByTestId("save-failure-notice")).toBeNull();
  });

  it("says once which file unreadable drawings were kept in, and moves an earlier backup to a file", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const kept: string[] = [];
    bridge.setCommand("keep_unreadable_drawings", ({ text }) => {
      kept.push(String(text));
      return `/home/u/.local/share/inkveil/unreadable-drawings-${kept.length}.json`;
    });
    localStorage.setItem("excalidraw_chats_backup", "first damage");
    localStorage.setItem(CHATS_KEY, "{second damage");
    await mountWorkspace();
    const notice = await screen.findByTestId("unreadable-notice");
    expect(notice).toHaveTextContent("Stored drawings could not be read");
    expect(notice).toHaveTextContent(/kept in the file "\/home\/u\/\.local\/share\/inkveil\/unreadable-drawings-\d\.json"/);
    expect(kept.sort()).toEqual(["first damage", "{second damage"]);
    expect(localStorage.getItem("excalidraw_chats_backup")).toBeNull();
    fireEvent.click(within(notice).getByTitle("Dismiss"));
    fireEvent.click(screen.getByTitle("Reset auto numbering to 1"));
    expect(screen.queryByTestId("unreadable-notice")).toBeNull();
    expect(kept).toHaveLength(2);
  });
});

describe("layout toggles and native events", () => {
  it("never shows the sidebar and the properties panel together", async () => {
    const { container } = await mountWorkspace();
    const main = container.querySelector("main")!;
    expect(main).toHaveClass("app-container", "properties-open");
    fireEvent.click(screen.getByTitle("Open sidebar"));
    expect(main).toHaveClass("properties-closed");
    expect(screen.queryByTitle(/properties$/)).toBeNull();
    fireEvent.click(screen.getByTitle("Close sidebar"));
    expect(screen.getByTitle("Show properties")).toBeInTheDocument();
    expect(main).toHaveClass("properties-closed");
    fireEvent.click(screen.getByTitle("Show properties"));
    expect(main).toHaveClass("properties-open");
    expect(screen.getByTitle("Hide properties")).toHaveAttribute("aria-label", "Hide properties");
  });

  it("hides the window with the hide button", async () => {
    await mountWorkspace();
    const hide = screen.getByTestId("hide-window-button");
    expect(hide).toHaveAttribute("title", "Hide (Ctrl+Shift+D)");
    expect(hide).toHaveAttribute("data-tour", "tutorial-hide-window");
    fireEvent.click(hide);
    await settle();
    expect(bridge.callsOf("toggle_window_visibility")).toEqual([{}]);
  });

  it("opens settings, ends a running tour before the shortcuts help, and starts the tour", async () => {
    tour.running = true;
    const { unmount } = await mountWorkspace();
    expect(bridge.listening().sort()).toEqual(["show-settings", "show-shortcuts", "show-tutorial"]);
    act(() => {
      bridge.emit("show-settings");
      bridge.emit("show-shortcuts");
      bridge.emit("show-tutorial");
    });
    expect(screen.getByTestId("settings")).toHaveAttribute("data-open", "true");
    expect(screen.getByTestId("shortcuts")).toHaveAttribute("data-open", "true");
    expect(tour.destroy).toHaveBeenCalledTimes(1);
    expect(tour.startTutorial).toHaveBeenCalledTimes(1);
    unmount();
    await settle();
    expect(bridge.listening()).toEqual([]);
  });
});
