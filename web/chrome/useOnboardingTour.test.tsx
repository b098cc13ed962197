// @vitest-environment jsdom
import "@testing-library/jest-dom/vitest";
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installMockBridge, type MockBridge } from "../test/mockBridge";
import { UpdateNotice } from "./UpdateNotice";
import { TUTORIAL_COMPLETED_KEY, buildTutorialSteps, createToolbarProxy, readTutorialCompleted } from "./onboardingTour";
import { useOnboardingTour, type UseOnboardingTourResult } from "./useOnboardingTour";

// jsdom has no layout: an element's box comes from its data-box="left,top,width,height".
function boxOf(element: Element): DOMRect {
  const [left, top, width, height] = (element.getAttribute("data-box") ?? "0,0,0,0").split(",").map(Number);
  return { left, top, width, height, x: left, y: top, right: left + width, bottom: top + height, toJSON() {} } as DOMRect;
}

const TOOLS = ["selection", "rectangle", "diamond", "ellipse", "arrow", "line", "freedraw", "text", "image", "eraser", "hand", "lock"];

interface HarnessProps {
  mounted?: boolean;
  activePage?: unknown;
  hiddenTools?: Record<string, "display" | "size">;
  propertiesOpen?: boolean;
  onBeforeStart?: () => void;
}

let tour: UseOnboardingTourResult;

function Harness({ mounted = true, activePage = { id: "p1" }, hiddenTools = {}, propertiesOpen = false, onBeforeStart }: HarnessProps) {
  tour = useOnboardingTour({ activePage, mounted, onBeforeStart });
  return (
    <main className={`app-container ${propertiesOpen ? "properties-open" : "properties-closed"}`}>
      <div className="App-menu__left" data-box="0,60,200,400" />
      <button data-tour="tutorial-hide-window" data-box="10,10,40,40" />
      <button data-tour="tutorial-transparency" data-box="60,10,40,40" />
      <button data-tour="tutorial-clear-canvas" data-box="110,10,40,40" />
      <UpdateNotice enabled={tour.tutorialCompleted && !tour.isTutorialActive} />
      <div data-tour="tutorial-canvas" data-box="0,0,1280,800">
        <div className="excalidraw">
          {TOOLS.map((tool, i) => (
            <button
              key={tool}
              data-testid={`toolbar-${tool}`}
              style={hiddenTools[tool] === "display" ? { display: "none" } : undefined}
              data-box={hiddenTools[tool] === "size" ? "0,0,0,0" : `${100 + i * 40},20,36,36`}
            />
          ))}
        </div>
      </div>
    </main>
  );
}

const popoverTitle = () => document.querySelector(".driver-popover-title")?.textContent ?? null;
const progress = () => document.querySelector(".driver-popover-progress-text")?.textContent ?? null;
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

let bridge: MockBridge;
let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    return boxOf(this);
  });
  Element.prototype.scrollIntoView = () => {};
  fetchMock = vi.fn(async () => new Response("0.0.27\n", { status: 200 }));
  vi.stubGlobal("fetch", fetchMock);
  bridge = installMockBridge({ "plugin:dialog|ask": false, "plugin:opener|open_url": null });
});

afterEach(() => {
  tour?.tutorialDriverRef.current?.destroy();
  cleanup();
  bridge.uninstall();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

describe("completion flag", () => {
  it.each([
    ["true", true],
    ["false", false],
    ["TRUE", false],
    [" true", false],
    [null, false],
  ])("stored %j reads as completed=%s", (stored, expected) => {
    if (stored !== null) localStorage.setItem(TUTORIAL_COMPLETED_KEY, stored);
    expect(readTutorialCompleted()).toBe(expected);
  });

  it("counts unreadable storage as not completed, with a console line", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(readTutorialCompleted()).toBe(false);
    expect(error).toHaveBeenCalledWith("Failed to read tutorial completion state:", expect.any(Error));
  });
});

describe("auto-start", () => {
  it("opens 300 ms after the last render at the welcome step", () => {
    const { rerender } = render(<Harness />);
    advance(299);
    expect(popoverTitle()).toBeNull();
    rerender(<Harness onBeforeStart={() => {}} />); // a new callback restarts the wait
    advance(299);
    expect(popoverTitle()).toBeNull();
    advance(1);
    expect(popoverTitle()).toBe("Welcome to Inkveil");
    expect(progress()).toBe(`1 / ${2 + TOOLS.length + 4}`);
    expect(tour.isTutorialActive).toBe(true);
  });

  it.each([
    ["completed earlier", () => localStorage.setItem(TUTORIAL_COMPLETED_KEY, "true"), {}],
    ["not mounted", () => {}, { mounted: false }],
    ["no active page", () => {}, { activePage: null }],
  ])("never starts when %s", (_name, setup, props) => {
    setup();
    render(<Harness {...props} />);
    advance(5000);
    expect(popoverTitle()).toBeNull();
  });

  it("happens at most once per page load", () => {
    const { rerender } = render(<Harness />);
    advance(300);
    act(() => tour.tutorialDriverRef.current!.destroy());
    localStorage.removeItem(TUTORIAL_COMPLETED_KEY);
    rerender(<Harness onBeforeStart={() => {}} />);
    advance(5000);
    expect(popoverTitle()).toBeNull();
  });
});

describe("steps", () => {
  it("leave out tools hidden or without size, and the closed properties panel", () => {
    render(<Harness hiddenTools={{ diamond: "display", lock: "size" }} mounted={false} />);
    const titles = buildTutorialSteps().map((s) => s.popover?.title);
    expect(titles).not.toContain("Draw diamonds");
    expect(titles).not.toContain("Keep a tool active");
    expect(titles).not.toContain("Edit element properties");
    expect(titles).toHaveLength(2 + TOOLS.length - 2 + 4);
    expect(titles.slice(-4)).toEqual(["Hide the app", "Toggle transparency", "Clear the current page", "You are ready"]);
  });

  it("include the properties panel only while it shows", () => {
    render(<Harness propertiesOpen mounted={false} />);
    const steps = buildTutorialSteps();
    const properties = steps.find((s) => s.popover?.title === "Edit element properties")!;
    expect(properties.popover).toMatchObject({ side: "right", align: "start" });
    expect(steps.indexOf(properties)).toBe(2 + TOOLS.length);
  });

  it("build a proxy box 8 px around the tool button, 10 px to the right", () => {
    const button = document.createElement("button");
    button.setAttribute("data-box", "100,20,36,36");
    button.className = "tool";
    document.body.appendChild(button);
    const proxy = createToolbarProxy(".tool");
    expect(proxy.id).toBe("driver-toolbar-proxy");
    expect(proxy.isConnected).toBe(true);
    expect(proxy.style).toMatchObject({ position: "fixed", left: "102px", top: "12px", width: "52px", height: "52px", pointerEvents: "none" });
    // A second proxy replaces the first; a vanished button gives a detached box.
    createToolbarProxy(".tool");
    expect(document.querySelectorAll("#driver-toolbar-proxy")).toHaveLength(1);
    expect(createToolbarProxy(".gone").isConnected).toBe(false);
  });

  it("highlight a tool through its proxy with the tighter stage", () => {
    render(<Harness />);
    advance(300);
    const driver = tour.tutorialDriverRef.current!;
    act(() => driver.moveNext());
    expect(driver.getConfig().stagePadding).toBe(12);
    act(() => driver.moveNext());
    expect(popoverTitle()).toBe("Select and move");
    expect(driver.getActiveElement()?.id).toBe("driver-toolbar-proxy");
    expect(driver.getConfig()).toMatchObject({ stagePadding: 4, stageRadius: 6 });
    act(() => driver.moveTo(driver.getConfig().steps!.length - 2));
    expect(driver.getConfig()).toMatchObject({ stagePadding: 12, stageRadius: 12 });
    expect(document.getElementById("driver-toolbar-proxy")).not.toBeNull();
    act(() => driver.destroy());
    expect(document.getElementById("driver-toolbar-proxy")).toBeNull();
  });
});

describe("ending the tour", () => {
  it("closing at step 2 completes it and lets the update check run 2 s later", async () => {
    fetchMock.mockImplementation(async () => new Response("0.0.28\n", { status: 200 }));
    // A build that names an update address.
    vi.stubEnv("VITE_INKVEIL_UPDATE_URL", "https://updates.example.org/inkveil/raw/inkveil-app-latest-version.txt");
    vi.stubEnv("VITE_INKVEIL_DOWNLOAD_URL", "https://example.org/download");
    render(<Harness />);
    advance(300);
    advance(1000); // past the highlight animation, as a person would be
    act(() => tour.tutorialDriverRef.current!.moveNext());
    advance(1000);
    expect(popoverTitle()).toBe("Your drawing canvas");
    act(() => {
      fireEvent.click(document.querySelector(".driver-popover-close-btn")!);
    });
    expect(popoverTitle()).toBeNull();
    expect(localStorage.getItem(TUTORIAL_COMPLETED_KEY)).toBe("true");
    expect(tour).toMatchObject({ tutorialCompleted: true, isTutorialActive: false });
    expect(tour.tutorialDriverRef.current).toBeNull();

    advance(1999);
    expect(fetchMock).not.toHaveBeenCalled();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(bridge.callsOf("plugin:dialog|ask")).toHaveLength(1);
  });

  it("a replay runs while completed, keeps a running tour, and needs the anchors", () => {
    localStorage.setItem(TUTORIAL_COMPLETED_KEY, "true");
    const onBeforeStart = vi.fn();
    render(<Harness onBeforeStart={onBeforeStart} />);
    act(() => tour.startTutorial());
    expect(popoverTitle()).toBe("Welcome to Inkveil");
    expect(onBeforeStart).toHaveBeenCalledTimes(1);
    const running = tour.tutorialDriverRef.current;
    act(() => running!.moveNext());
    act(() => tour.startTutorial());
    expect(tour.tutorialDriverRef.current).toBe(running);
    expect(popoverTitle()).toBe("Your drawing canvas");
    expect(onBeforeStart).toHaveBeenCalledTimes(1);

    act(() => running!.destroy());
    document.querySelector('[data-tour="tutorial-clear-canvas"]')!.remove();
    act(() => tour.startTutorial());
    expect(popoverTitle()).toBeNull();
    expect(tour.isTutorialActive).toBe(false);
  });

  it.each([
    ["Escape at once", () => fireEvent.keyUp(window, { key: "Escape" })],
    ["the host's destroy at once", () => tour.tutorialDriverRef.current!.destroy()],
    ["Escape later", () => (vi.advanceTimersByTime(1000), fireEvent.keyUp(window, { key: "Escape" }))],
  ])("%s ends and completes the tour", (_name, end) => {
    render(<Harness />);
    advance(300);
    act(end);
    expect(popoverTitle()).toBeNull();
    expect(tour).toMatchObject({ tutorialCompleted: true, isTutorialActive: false });
    expect(localStorage.getItem(TUTORIAL_COMPLETED_KEY)).toBe("true");
  });

  it("still counts as completed for this page when storage cannot be written", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    render(<Harness />);
    advance(300);
    act(() => tour.tutorialDriverRef.current!.destroy());
    expect(tour.tutorialCompleted).toBe(true);
    expect(error).toHaveBeenCalledWith("Failed to save tutorial completion state:", expect.any(Error));
  });
});
