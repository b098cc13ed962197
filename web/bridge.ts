// Page side of the native bridge. Every page reaches the native side only through
// this module: commands go out as JSON text to the platform's forwarder, events
// come back through window.__INKVEIL__.dispatchEvent.
//
// The forwarder lives in a script world of its own that the platform gives to a
// window's top document only; the page talks to it through two window events
// (bridgeProtocol.ts). Frames inside the page get a refusal from the platform,
// or here when nothing takes their call.

import { CALL_EVENT, REPLY_EVENT, type CallDetail, type ReplyDetail } from "./bridgeProtocol";

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (e: BridgeEvent<T>) => void;
export type UnlistenFn = () => void;

export interface InkveilPageMeta {
  label?: string;
  // Set by the platform on a page it loads again after the page's process ended.
  resumed?: boolean;
  dispatchEvent?: (event: string, payload: unknown) => void;
}

declare global {
  interface Window {
    __INKVEIL__?: InkveilPageMeta;
    EXCALIDRAW_ASSET_PATH?: string | string[];
  }
}

export type DialogKind = "info" | "warning" | "error";

export interface DialogOptions {
  title?: string;
  kind?: DialogKind;
  okLabel?: string;
  cancelLabel?: string;
}

export interface MessageOptions {
  title?: string;
  kind?: DialogKind;
}

let cachedLabel: string | undefined;

/** The label of the window this page runs in; read once, "" when the platform gave none. */
export function windowLabel(): string {
  if (cachedLabel === undefined) {
    const label = window.__INKVEIL__?.label;
    cachedLabel = typeof label === "string" ? label : "";
  }
  return cachedLabel;
}

/** Whether this load of the page follows the end of its page process, rather than a start. */
export function isResumedLoad(): boolean {
  return window.__INKVEIL__?.resumed === true;
}

interface Pending {
  resolve: (text: string) => void;
  reject: (error: Error) => void;
}

// Ids are unique per copy of this module, so that two copies in one window
// never take each other's replies.
const idPrefix = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}-`;
let lastId = 0;
const pending = new Map<string, Pending>();

window.addEventListener(REPLY_EVENT, (event) => {
  const detail = (event as CustomEvent<ReplyDetail | null>).detail;
  const entry = detail && pending.get(detail.id);
  if (!entry) return;
  pending.delete(detail.id);
  if (detail.ok) entry.resolve(detail.text);
  else entry.reject(new Error(detail.text));
});

// Hands the text to the forwarder; undefined when none took it.
function post(text: string): Promise<string> | undefined {
  const id = idPrefix + ++lastId;
  const answer = new Promise<string>((resolve, reject) => pending.set(id, { resolve, reject }));
  const detail: CallDetail = { id, text };
  const taken = !window.dispatchEvent(new CustomEvent(CALL_EVENT, { detail, cancelable: true }));
  if (!taken) {
    pending.delete(id);
    return undefined;
  }
  return answer;
}

function parseJsonText(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    // Not JSON (a failure outside the command layer): keep the text itself.
    return text;
  }
}

/**
 * Calls a native command. Resolves with the command's JSON answer; rejects
 * with the command's error value (a string for command errors).
 */
export async function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  // Only a string ever crosses: a value the webview cannot clone would leave
  // the call pending forever. JSON.stringify throws on cycles and BigInt,
  // which rejects this call instead.
  const text = JSON.stringify({ cmd, args: args ?? {} });
  const sent = post(text);
  if (!sent) {
    throw window.top === window
      ? `${cmd}: the native bridge is not available`
      : `${cmd} refused: only the window's own page may call the native side`;
  }
  let reply: unknown;
  try {
    reply = await sent;
  } catch (err) {
    const message = err instanceof Error ? err.message : String(err);
    throw parseJsonText(message);
  }
  if (typeof reply !== "string") {
    return (reply ?? null) as T;
  }
  try {
    return JSON.parse(reply) as T;
  } catch {
    throw `Malformed reply to ${cmd}: ${reply}`;
  }
}

interface Registration {
  handlers: Set<{ handler: EventHandler<any> }>;
  ready: Promise<void>;
}

const registrations = new Map<string, Registration>();

function dispatchEvent(event: string, payload: unknown): void {
  const registration = registrations.get(event);
  if (!registration) return;
  // Snapshot: a handler may unlisten (or listen) while we iterate.
  for (const entry of [...registration.handlers]) {
    try {
      entry.handler({ event, payload });
    } catch (err) {
      console.error(`Event handler for ${event} failed:`, err);
    }
  }
}

/**
 * Listens to a native event. The platform is asked once per event name; the
 * returned function removes this handler, and the platform subscription goes
 * when the last handler for that name does.
 */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  let registration = registrations.get(event);
  if (!registration) {
    const created: Registration = {
      handlers: new Set(),
      ready: invoke<unknown>("plugin:event|listen", { event }).then(() => undefined),
    };
    created.ready.catch(() => {
      if (registrations.get(event) === created) registrations.delete(event);
    });
    registrations.set(event, created);
    registration = created;
  }
  const entry = { handler: handler as EventHandler<any> };
  registration.handlers.add(entry);
  try {
    await registration.ready;
  } catch (err) {
    registration.handlers.delete(entry);
    throw err;
  }

  const owner = registration;
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    owner.handlers.delete(entry);
    if (owner.handlers.size === 0 && registrations.get(event) === owner) {
      registrations.delete(event);
      invoke("plugin:event|unlisten", { event }).catch((err) => {
        console.error("Failed to unlisten:", err);
      });
    }
  };
}

export function ask(message: string, options: DialogOptions = {}): Promise<boolean> {
  return invoke<boolean>("plugin:dialog|ask", { message, ...options });
}

export function confirm(message: string, options: DialogOptions = {}): Promise<boolean> {
  return invoke<boolean>("plugin:dialog|confirm", { message, ...options });
}

export function message(message: string, options: MessageOptions = {}): Promise<null> {
  return invoke<null>("plugin:dialog|message", { message, ...options });
}

export function openUrl(url: string): Promise<null> {
  return invoke<null>("plugin:opener|open_url", { url });
}

// The platform calls this for every event this page listens to.
{
  const meta = window.__INKVEIL__ ?? (window.__INKVEIL__ = {});
  meta.dispatchEvent = dispatchEvent;
}
