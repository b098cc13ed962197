// @vitest-environment jsdom
import "@testing-library/jest-dom/vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../test/deferred";
import { installMockBridge, type MockBridge } from "../test/mockBridge";
import { SettingsDialog } from "./SettingsDialog";

const flush = () => act(async () => {});

let bridge: MockBridge;
let errors: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  localStorage.clear();
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  bridge?.uninstall();
  vi.restoreAllMocks();
});

const toggle = () => screen.getByTestId("start-minimized-toggle");

function renderDialog(props: Partial<Parameters<typeof SettingsDialog>[0]> = {}) {
  const onClose = props.onClose ?? vi.fn();
  const utils = render(<SettingsDialog isOpen onClose={onClose} {...props} />);
  return { ...utils, onClose };
}

function setErrorLines(): unknown[][] {
  return errors.mock.calls.filter((call: unknown[]) => call[0] === "[SettingsDialog] set_start_minimized invoke failed");
}

describe("start-minimized switch", () => {
  it("is off and disabled until the first answer, then shows it", async () => {
    const answer = deferred<boolean>();
    bridge = installMockBridge({ get_start_minimized: () => answer.promise });
    renderDialog();

    expect(toggle()).toBeDisabled();
    expect(toggle()).toHaveAttribute("aria-checked", "false");
    expect(toggle()).toHaveAttribute("role", "switch");

    answer.resolve(true);
    await waitFor(() => expect(toggle()).toBeEnabled());
    expect(toggle()).toHaveAttribute("aria-checked", "true");
    expect(bridge.callsOf("get_start_minimized")).toEqual([{}]);
  });

  it("shows off when the read is rejected, and becomes usable", async () => {
    bridge = installMockBridge({
      get_start_minimized: () => {
        throw new Error("settings unreadable");
      },
    });
    renderDialog();
    await waitFor(() => expect(toggle()).toBeEnabled());
    expect(toggle()).toHaveAttribute("aria-checked", "false");
  });

  it("rereads the value at every opening and stays enabled meanwhile", async () => {
    let stored = false;
    const later = deferred<boolean>();
    let calls = 0;
    bridge = installMockBridge({ get_start_minimized: () => (++calls === 1 ? stored : later.promise) });
    const { rerender, onClose } = renderDialog();
    await waitFor(() => expect(toggle()).toBeEnabled());

    rerender(<SettingsDialog isOpen={false} onClose={onClose} />);
    stored = true;
    rerender(<SettingsDialog isOpen onClose={onClose} />);
    expect(toggle()).toBeEnabled();
    expect(toggle()).toHaveAttribute("aria-checked", "false");
    later.resolve(true);
    await waitFor(() => expect(toggle()).toHaveAttribute("aria-checked", "true"));
    expect(bridge.callsOf("get_start_minimized")).toHaveLength(2);
  });

  it("sends each click and a click anywhere on the row toggles once", async () => {
    bridge = installMockBridge({ get_start_minimized: false, set_start_minimized: null });
    renderDialog();
    await waitFor(() => expect(toggle()).toBeEnabled());

    fireEvent.click(toggle());
    expect(toggle()).toHaveAttribute("aria-checked", "true");
    fireEvent.click(screen.getByText("Start minimized to tray"));
    expect(toggle()).toHaveAttribute("aria-checked", "false");
    await flush();
    expect(bridge.callsOf("set_start_minimized")).toEqual([{ enabled: true }, { enabled: false }]);
  });

  it("reverts a rejected set and logs its line", async () => {
    bridge = installMockBridge({
      get_start_minimized: false,
      set_start_minimized: () => {
        throw new Error("Failed to write settings");
      },
    });
    renderDialog();
    await waitFor(() => expect(toggle()).toBeEnabled());

    fireEvent.click(toggle());
    expect(toggle()).toHaveAttribute("aria-checked", "true");
    await waitFor(() => expect(toggle()).toHaveAttribute("aria-checked", "false"));
    expect(setErrorLines()).toEqual([["[SettingsDialog] set_start_minimized invoke failed", "Failed to write settings"]]);
  });

  it("reverts a failed set only while it is still the latest click", async () => {
    const sets: ReturnType<typeof deferred<null>>[] = [];
    const reread = deferred<boolean>();
    let reads = 0;
    bridge = installMockBridge({
      get_start_minimized: () => (++reads === 1 ? false : reread.promise),
      set_start_minimized: () => {
        const d = deferred<null>();
        sets.push(d);
        return d.promise;
      },
    });
    renderDialog();
    await waitFor(() => expect(toggle()).toBeEnabled());

    fireEvent.click(toggle()); // on
    fireEvent.click(toggle()); // off
    await flush();
    expect(sets).toHaveLength(2);
    sets[0].reject(new Error("disk full"));
    await flush();
    // The failed first click must not bring back its own "previous" (off) over a newer click,
    // nor flip the shown value at all, nor tell of its failure.
    expect(toggle()).toHaveAttribute("aria-checked", "false");
    expect(screen.queryByTestId("start-minimized-error")).toBeNull();
    sets[1].reject(new Error("disk full"));
    await flush();
    expect(toggle()).toHaveAttribute("aria-checked", "true");
    expect(setErrorLines()).toHaveLength(2);
    // Then what the file holds: neither click was saved.
    reread.resolve(false);
    await waitFor(() => expect(toggle()).toHaveAttribute("aria-checked", "false"));
  });

  it("tells a rejected set with the command's reason and shows the stored value", async () => {
    let stored = false;
    bridge = installMockBridge({
      get_start_minimized: () => stored,
      set_start_minimized: () => {
        throw new Error("Read-only file system (os error 30)");
      },
    });
    renderDialog();
    await waitFor(() => expect(toggle()).toBeEnabled());

    stored = true; // changed behind the dialog's back
    fireEvent.click(toggle());
    const message = await screen.findByRole("alert");
    expect(message).toHaveTextContent(/^Start minimized could not be saved: Read-only file system \(os error 30\)$/);
    expect(message).toHaveAttribute("data-testid", "start-minimized-error");
    await waitFor(() => expect(toggle()).toHaveAttribute("aria-checked", "true"));
    expect(bridge.callsOf("get_start_minimized")).toHaveLength(2);
  });

  it("drops the message on the next successful save and on closing", async () => {
    let failing = true;
    bridge = installMockBridge({
      get_start_minimized: false,
      set_start_minimized: () => {
        if (failing) throw new Error("No space left on device (os error 28)");
        return null;
      },
    });
    const { rerender, onClose } = renderDialog();
    await waitFor(() => expect(toggle()).toBeEnabled());

    fireEvent.click(toggle());
    await screen.findByText("Start minimized could not be saved: No space left on device (os error 28)");
    failing = false;
    fireEvent.click(toggle());
    // The message stays while the save is out, and goes when it succeeds.
    expect(screen.getByRole("alert")).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(toggle()).toHaveAttribute("aria-checked", "true");

    failing = true;
    fireEvent.click(toggle());
    await screen.findByRole("alert");
    rerender(<SettingsDialog isOpen={false} onClose={onClose} />);
    rerender(<SettingsDialog isOpen onClose={onClose} />);
    await flush();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("ignores a read answer that arrives after a click", async () => {
    let answer = deferred<boolean>();
    let calls = 0;
    bridge = installMockBridge({
      get_start_minimized: () => (++calls === 1 ? false : answer.promise),
      set_start_minimized: null,
    });
    const { rerender, onClose } = renderDialog();
    await waitFor(() => expect(toggle()).toBeEnabled());

    rerender(<SettingsDialog isOpen={false} onClose={onClose} />);
    rerender(<SettingsDialog isOpen onClose={onClose} />);
    fireEvent.click(toggle()); // on, while the second read is still out
    answer.resolve(false); // the older answer
    await flush();
    expect(toggle()).toHaveAttribute("aria-checked", "true");

    // A read issued after the click counts again.
    answer = deferred<boolean>();
    rerender(<SettingsDialog isOpen={false} onClose={onClose} />);
    rerender(<SettingsDialog isOpen onClose={onClose} />);
    answer.resolve(false);
    await waitFor(() => expect(toggle()).toHaveAttribute("aria-checked", "false"));
  });
});

describe("highlight colour pickers", () => {
  it("show the defaults on a new installation", async () => {
    bridge = installMockBridge({ get_start_minimized: false });
    renderDialog();
    expect(screen.getByTestId("cursor-color-picker")).toHaveValue("#00ff00");
    expect(screen.getByLabelText("Pick circle highlight color")).toHaveValue("#ffe066");
    await flush();
  });

  it("store and send every reported colour, and reopen with the last one", async () => {
    bridge = installMockBridge({ get_start_minimized: false });
    const onSetCursorColor = vi.fn();
    const onSetCircleColor = vi.fn();
    const { rerender, onClose } = renderDialog({ onSetCursorColor, onSetCircleColor });
    await flush();

    const cursor = screen.getByTestId("cursor-color-picker");
    fireEvent.input(cursor, { target: { value: "#123456" } });
    fireEvent.input(cursor, { target: { value: "#abcdef" } });
    fireEvent.input(screen.getByTestId("circle-color-picker"), { target: { value: "#ff00aa" } });

    expect(onSetCursorColor.mock.calls).toEqual([["#123456"], ["#abcdef"]]);
    expect(onSetCircleColor.mock.calls).toEqual([["#ff00aa"]]);
    expect(localStorage.getItem("cursorHighlightColor")).toBe("#abcdef");
    expect(localStorage.getItem("circleHighlightColor")).toBe("#ff00aa");
    expect(cursor.style.boxShadow).toContain("8px");

    // Another window of the origin may have changed the keys meanwhile.
    rerender(<SettingsDialog isOpen={false} onClose={onClose} />);
    localStorage.setItem("circleHighlightColor", "#00aaff");
    localStorage.setItem("cursorHighlightColor", "");
    rerender(<SettingsDialog isOpen onClose={onClose} />);
    await flush();
    expect(screen.getByTestId("cursor-color-picker")).toHaveValue("#abcdef");
    expect(screen.getByTestId("circle-color-picker")).toHaveValue("#00aaff");
  });

  it("only stores the colour when no callback is given", async () => {
    bridge = installMockBridge({ get_start_minimized: false });
    renderDialog();
    await flush();
    fireEvent.input(screen.getByTestId("circle-color-picker"), { target: { value: "#010203" } });
    expect(localStorage.getItem("circleHighlightColor")).toBe("#010203");
  });
});

describe("closing", () => {
  it.each([
    ["Escape", () => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" })],
    ["the corner cross", () => fireEvent.click(document.querySelector("[data-slot=dialog-close]")!)],
    ["the Close button", () => fireEvent.click(screen.getByTestId("settings-close-button"))],
  ])("%s asks the owner to close", async (_name, act) => {
    bridge = installMockBridge({ get_start_minimized: false });
    const { onClose } = renderDialog();
    await flush();
    act();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("renders the panel with its title and nothing while closed", async () => {
    bridge = installMockBridge({ get_start_minimized: false });
    const { rerender, onClose } = renderDialog();
    await flush();
    const dialog = screen.getByRole("dialog", { name: "Settings" });
    expect(dialog).toHaveAttribute("data-testid", "settings-dialog");
    rerender(<SettingsDialog isOpen={false} onClose={onClose} />);
    expect(screen.queryByTestId("settings-dialog")).toBeNull();
  });
});
