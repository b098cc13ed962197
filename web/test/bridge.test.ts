import { beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";

import { CALL_EVENT, REPLY_EVENT, type CallDetail } from "../bridgeProtocol";
import { installMockBridge, type MockBridge } from "./mockBridge";

type BridgeModule = typeof import("../bridge");

let bridge: BridgeModule;
let mock: MockBridge;

// A forwarder answering every call with `reply` (ok, text) in place of the mock's.
function forwardWith(reply: (text: string) => { ok: boolean; text: string }): void {
  mock.uninstall();
  const forwarder = (event: Event) => {
    const { id, text } = (event as CustomEvent<CallDetail>).detail;
    event.preventDefault();
    queueMicrotask(() => window.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: { id, ...reply(text) } })));
  };
  window.addEventListener(CALL_EVENT, forwarder);
  onTestFinished(() => window.removeEventListener(CALL_EVENT, forwarder));
}

async function freshBridge(): Promise<BridgeModule> {
  vi.resetModules();
  return import("../bridge");
}

beforeEach(async () => {
  delete window.__INKVEIL__;
  mock?.uninstall();
  mock = installMockBridge({}, { label: "main" });
  bridge = await freshBridge();
});

describe("invoke", () => {
  it.each([
    ["null", null],
    ["a boolean", true],
    ["a record", { remaining: 12, running: true, label: "a\"b" }],
    ["a list", [1, "two", null]],
  ])("posts JSON text and resolves with the parsed answer: %s", async (_name, answer) => {
    mock.setCommand("get_thing", () => answer);
    await expect(bridge.invoke("get_thing", { id: 7 })).resolves.toEqual(answer);
    expect(mock.calls).toEqual([{ cmd: "get_thing", args: { id: 7 } }]);
  });

  it("sends an empty argument record when given none", async () => {
    const texts: string[] = [];
    forwardWith((text) => (texts.push(text), { ok: true, text: "null" }));
    await bridge.invoke("ping");
    expect(texts).toEqual([JSON.stringify({ cmd: "ping", args: {} })]);
  });

  it("matches each reply to its own call, whatever the order of the answers", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    mock.setCommand("slow", async () => {
      await gate;
      return "slow";
    });
    mock.setCommand("fast", "fast");
    const slow = bridge.invoke("slow");
    await expect(bridge.invoke("fast")).resolves.toBe("fast");
    release();
    await expect(slow).resolves.toBe("slow");
  });

  it.each([
    ["a command error text", "Invalid hex color: #12", "Invalid hex color: #12"],
    ["a structured error", { code: 3 }, { code: 3 }],
  ])("rejects with the command's error value: %s", async (_name, thrown, expected) => {
    mock.setCommand("fail", () => {
      throw thrown instanceof Object ? thrown : new Error(thrown);
    });
    await expect(bridge.invoke("fail")).rejects.toEqual(expected);
  });

  it("rejects with the raw text when the platform's error is not JSON", async () => {
    forwardWith(() => ({ ok: false, text: "view gone" }));
    await expect(bridge.invoke("x")).rejects.toBe("view gone");
  });

  it("rejects, posting nothing, when the arguments are not plain JSON", async () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(bridge.invoke("save", { data: cyclic })).rejects.toBeInstanceOf(TypeError);
    await expect(bridge.invoke("save", { n: 1n })).rejects.toBeInstanceOf(TypeError);
    expect(mock.calls).toEqual([]);
  });

  it("rejects with a text naming the command when nothing takes the call", async () => {
    mock.uninstall();
    await expect(bridge.invoke("set_start_minimized")).rejects.toBe("set_start_minimized: the native bridge is not available");
  });

  it("rejects when the reply is not JSON text", async () => {
    forwardWith(() => ({ ok: true, text: "{oops" }));
    await expect(bridge.invoke("x")).rejects.toEqual(expect.stringContaining("x"));
  });
});

describe("listen", () => {
  it("subscribes once per event name and unsubscribes when the last handler goes", async () => {
    const first = vi.fn();
    const second = vi.fn();
    const other = vi.fn();
    const stopFirst = await bridge.listen("show-settings", first);
    const stopSecond = await bridge.listen("show-settings", second);
    await bridge.listen("timer-tick", other);
    expect(mock.callsOf("plugin:event|listen")).toEqual([{ event: "show-settings" }, { event: "timer-tick" }]);

    expect(mock.emit("show-settings", { tab: 2 })).toBe(true);
    expect(first).toHaveBeenCalledWith({ event: "show-settings", payload: { tab: 2 } });
    expect(second).toHaveBeenCalledWith({ event: "show-settings", payload: { tab: 2 } });
    expect(other).not.toHaveBeenCalled();

    stopFirst();
    stopFirst();
    expect(mock.callsOf("plugin:event|unlisten")).toEqual([]);
    mock.emit("show-settings", 1);
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(2);

    stopSecond();
    await vi.waitFor(() => expect(mock.callsOf("plugin:event|unlisten")).toEqual([{ event: "show-settings" }]));
    expect(mock.listening()).toEqual(["timer-tick"]);

    // Listening again after the last handler went subscribes again.
    await bridge.listen("show-settings", first);
    expect(mock.callsOf("plugin:event|listen")).toHaveLength(3);
  });

  it("asks the platform only once when two handlers register at the same moment", async () => {
    await Promise.all([bridge.listen("tick", vi.fn()), bridge.listen("tick", vi.fn())]);
    expect(mock.callsOf("plugin:event|listen")).toHaveLength(1);
  });

  it("rejects when the platform refuses, and a later listen asks again", async () => {
    mock.setCommand("plugin:event|listen", () => {
      throw new Error("event.listen not allowed");
    });
    const handler = vi.fn();
    await expect(bridge.listen("tick", handler)).rejects.toBe("event.listen not allowed");
    window.__INKVEIL__!.dispatchEvent!("tick", 1);
    expect(handler).not.toHaveBeenCalled();

    mock.setCommand("plugin:event|listen", null);
    await bridge.listen("tick", handler);
    expect(mock.callsOf("plugin:event|listen")).toHaveLength(2);
  });

  it("keeps delivering to the other handlers when one throws", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const after = vi.fn();
    await bridge.listen("tick", () => {
      throw new Error("boom");
    });
    await bridge.listen("tick", after);
    mock.emit("tick", 5);
    expect(after).toHaveBeenCalledWith({ event: "tick", payload: 5 });
    expect(error).toHaveBeenCalledTimes(1);
  });

  it("ignores events nobody listens to", () => {
    expect(() => window.__INKVEIL__!.dispatchEvent!("nobody", null)).not.toThrow();
  });
});

describe("windowLabel", () => {
  it("is read once, when first asked", () => {
    expect(bridge.windowLabel()).toBe("main");
    window.__INKVEIL__!.label = "timer-toast";
    expect(bridge.windowLabel()).toBe("main");
  });

  it.each([
    ["no metadata", undefined],
    ["a label that is not text", { label: 42 }],
  ])("is empty with %s", async (_name, meta) => {
    if (meta === undefined) delete window.__INKVEIL__;
    else window.__INKVEIL__ = meta as never;
    bridge = await freshBridge();
    expect(bridge.windowLabel()).toBe("");
  });

  it("keeps the label the platform injected when the module defines dispatchEvent", () => {
    expect(window.__INKVEIL__).toEqual({ label: "main", dispatchEvent: expect.any(Function) });
  });
});

describe("dialog and opener helpers", () => {
  it("send the platform calls with their arguments and return the answer", async () => {
    mock.setCommand("plugin:dialog|ask", true);
    mock.setCommand("plugin:dialog|confirm", false);
    mock.setCommand("plugin:dialog|message", null);
    mock.setCommand("plugin:opener|open_url", null);

    await expect(bridge.ask("Delete it?", { title: "Inkveil", kind: "warning", okLabel: "Delete", cancelLabel: "Keep" })).resolves.toBe(true);
    await expect(bridge.confirm("Sure?")).resolves.toBe(false);
    await expect(bridge.message("Done", { title: "Inkveil" })).resolves.toBeNull();
    await expect(bridge.openUrl("https://example.org/")).resolves.toBeNull();

    expect(mock.calls).toEqual([
      { cmd: "plugin:dialog|ask", args: { message: "Delete it?", title: "Inkveil", kind: "warning", okLabel: "Delete", cancelLabel: "Keep" } },
      { cmd: "plugin:dialog|confirm", args: { message: "Sure?" } },
      { cmd: "plugin:dialog|message", args: { message: "Done", title: "Inkveil" } },
      { cmd: "plugin:opener|open_url", args: { url: "https://example.org/" } },
    ]);
  });
});
