// A stand-in for the native side in page tests: takes the page's calls as the
// platform's forwarder does (see ../bridge.ts), sets window.__INKVEIL__.label,
// answers calls from a programmable table and records every call.
//
//   const bridge = installMockBridge({ get_settings: () => ({ theme: "x" }) }, { label: "main" });
//   ... render ...
//   expect(bridge.callsOf("get_settings")).toHaveLength(1);
//   bridge.emit("show-settings", null);

export type CommandArgs = Record<string, unknown>;

/**
 * A command's behaviour: a function of the arguments (its return value, or
 * the value of its promise, is the answer; a thrown value or a rejection is
 * the command's error, a thrown Error standing for its message text), or a
 * plain value answered as is.
 */
export type CommandBehaviour = ((args: CommandArgs) => unknown) | string | number | boolean | null | object;

export type CommandTable = Record<string, CommandBehaviour>;

export interface RecordedCall {
  cmd: string;
  args: CommandArgs;
}

export interface MockBridge {
  /** Every call, in order, as the page sent it. */
  readonly calls: RecordedCall[];
  /** The calls of one command. */
  callsOf(cmd: string): CommandArgs[];
  /** Replaces or adds a command's behaviour. */
  setCommand(cmd: string, behaviour: CommandBehaviour): void;
  /** Delivers an event the way the platform does; false when the page does not listen to it. */
  emit(event: string, payload?: unknown): boolean;
  /** Event names the page currently listens to. */
  listening(): string[];
  /** Removes the fake forwarder and the label. */
  uninstall(): void;
}

export interface MockBridgeOptions {
  label?: string;
}

import { CALL_EVENT, REPLY_EVENT, type CallDetail, type ReplyDetail } from "../bridgeProtocol";

export function installMockBridge(table: CommandTable = {}, options: MockBridgeOptions = {}): MockBridge {
  const calls: RecordedCall[] = [];
  const listenCounts = new Map<string, number>();
  const commands: CommandTable = {
    "plugin:event|listen": (args) => {
      const event = String(args.event);
      listenCounts.set(event, (listenCounts.get(event) ?? 0) + 1);
      return null;
    },
    "plugin:event|unlisten": (args) => {
      const event = String(args.event);
      const left = (listenCounts.get(event) ?? 0) - 1;
      if (left > 0) listenCounts.set(event, left);
      else listenCounts.delete(event);
      return null;
    },
    ...table,
  };

  const postMessage = async (message: unknown): Promise<string> => {
    if (typeof message !== "string") {
      // The real webview would never settle this call; fail the test loudly.
      throw new Error(`bridge test: postMessage given a ${typeof message}, not JSON text`);
    }
    const { cmd, args } = JSON.parse(message) as { cmd: string; args: CommandArgs };
    calls.push({ cmd, args });
    if (!(cmd in commands)) {
      throw new Error(JSON.stringify(`Unknown command: ${cmd}`));
    }
    const behaviour = commands[cmd];
    let answer: unknown;
    try {
      answer = typeof behaviour === "function" ? await (behaviour as (a: CommandArgs) => unknown)(args) : behaviour;
    } catch (err) {
      // A thrown Error stands for a command error text; anything else is sent as is.
      const value = err instanceof Error ? err.message : err;
      throw new Error(JSON.stringify(value ?? null));
    }
    return JSON.stringify(answer ?? null);
  };

  const win = window as Window;
  const forwarder = (event: Event) => {
    const { id, text } = (event as CustomEvent<CallDetail>).detail;
    event.preventDefault();
    const answer = (detail: ReplyDetail) => win.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail }));
    postMessage(text).then(
      (reply) => answer({ id, ok: true, text: reply }),
      (err: Error) => answer({ id, ok: false, text: err.message }),
    );
  };
  win.addEventListener(CALL_EVENT, forwarder);
  const meta = win.__INKVEIL__ ?? (win.__INKVEIL__ = {});
  const previousLabel = meta.label;
  if (options.label !== undefined) meta.label = options.label;

  return {
    calls,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    setCommand: (cmd, behaviour) => {
      commands[cmd] = behaviour;
    },
    emit: (event, payload = null) => {
      if (!listenCounts.has(event)) return false;
      const dispatch = win.__INKVEIL__?.dispatchEvent;
      if (!dispatch) throw new Error("bridge test: the page's bridge module is not loaded");
      // The platform sends the payload as JSON, so the page gets a fresh copy.
      dispatch(event, JSON.parse(JSON.stringify(payload)));
      return true;
    },
    listening: () => [...listenCounts.keys()],
    uninstall: () => {
      win.removeEventListener(CALL_EVENT, forwarder);
      if (win.__INKVEIL__) win.__INKVEIL__.label = previousLabel;
    },
  };
}
