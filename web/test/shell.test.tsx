import { screen } from "@testing-library/react";
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";

// Each page stands in as a marker, and notes the editor asset path as it was
// when its module loaded (the editor reads it then).
const assetPathAtLoad: Record<string, unknown> = {};
function markerPage(name: string) {
  assetPathAtLoad[name] = window.EXCALIDRAW_ASSET_PATH;
  return { [name]: () => <p>{name}</p> };
}

async function startShell(label: string | undefined) {
  vi.resetModules();
  vi.doMock("../workspace/OverlayWorkspace", () => markerPage("OverlayWorkspace"));
  vi.doMock("../timer/TimerToastPage", () => markerPage("TimerToastPage"));
  vi.doMock("../highlight/CursorHighlightPage", () => markerPage("CursorHighlightPage"));
  vi.doMock("../highlight/CircleHighlightPage", () => markerPage("CircleHighlightPage"));
  window.__INKVEIL__ = label === undefined ? undefined : { label };
  document.body.innerHTML = '<div id="root"></div>';
  await act(async () => {
    await import("../main");
  });
}

beforeEach(() => {
  delete window.EXCALIDRAW_ASSET_PATH;
  for (const name of Object.keys(assetPathAtLoad)) delete assetPathAtLoad[name];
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
  ])("label %j shows %s, alone, and loads no other page's module", async (label, page) => {
    await startShell(label);
    expect(await screen.findByText(page)).toBeInTheDocument();
    expect(document.getElementById("root")!.childNodes).toHaveLength(1);
    expect(Object.keys(assetPathAtLoad)).toEqual([page]);
  });

  it("sets the editor's asset path to the site root before any page module loads", async () => {
    await startShell("main");
    await screen.findByText("OverlayWorkspace");
    expect(assetPathAtLoad.OverlayWorkspace).toBe("/");
    expect(window.EXCALIDRAW_ASSET_PATH).toBe("/");
  });

  it("keeps its page when the label changes later", async () => {
    await startShell("timer-toast");
    window.__INKVEIL__!.label = "main";
    expect(await screen.findByText("TimerToastPage")).toBeInTheDocument();
    expect(screen.queryByText("OverlayWorkspace")).toBeNull();
  });
});
