import { screen } from "@testing-library/react";
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";

// Each page stands in as a marker, and notes the editor asset path as it was
// when its module first loaded (the editor reads it then; mocked modules are
// loaded once per file).
const assetPathAtLoad: Record<string, unknown> = {};
function markerPage(name: string) {
  assetPathAtLoad[name] = window.EXCALIDRAW_ASSET_PATH;
  return { [name]: () => <p>{name}</p> };
}
vi.mock("../workspace/OverlayWorkspace", () => markerPage("OverlayWorkspace"));
vi.mock("../timer/TimerToastPage", () => markerPage("TimerToastPage"));
vi.mock("../highlight/CursorHighlightPage", () => markerPage("CursorHighlightPage"));
vi.mock("../highlight/CircleHighlightPage", () => markerPage("CircleHighlightPage"));

async function startShell(label: string | undefined) {
  vi.resetModules();
  window.__INKVEIL__ = label === undefined ? undefined : { label };
  document.body.innerHTML = '<div id="root"></div>';
  await act(async () => {
    await import("../main");
  });
}

beforeEach(() => {
  delete window.EXCALIDRAW_ASSET_PATH;
});

describe("page shell", () => {
  it.each([
    ["cursor-highlight", "CursorHighlightPage"],
    ["cursor-circle-highlight", "CircleHighlightPage"],
    ["timer-toast", "TimerToastPage"],
    ["main", "OverlayWorkspace"],
    ["settings", "OverlayWorkspace"],
    ["Timer-Toast", "OverlayWorkspace"],
    ["", "OverlayWorkspace"],
    [undefined, "OverlayWorkspace"],
  ])("label %j shows %s, alone", async (label, page) => {
    await startShell(label);
    expect(screen.getByText(page)).toBeInTheDocument();
    expect(document.getElementById("root")!.childNodes).toHaveLength(1);
  });

  it("sets the editor's asset path to the site root before any page module loads", async () => {
    await startShell("main");
    expect(assetPathAtLoad.OverlayWorkspace).toBe("/");
    expect(window.EXCALIDRAW_ASSET_PATH).toBe("/");
  });

  it("keeps its page when the label changes later", async () => {
    await startShell("timer-toast");
    window.__INKVEIL__!.label = "main";
    await act(async () => {});
    expect(screen.getByText("TimerToastPage")).toBeInTheDocument();
    expect(screen.queryByText("OverlayWorkspace")).toBeNull();
  });
});
