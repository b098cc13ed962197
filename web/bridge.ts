// Page side of the native bridge. Every page reaches the shell only through
// this module: commands go out as JSON text over the script message handler
// "inkveil", events come back through window.__INKVEIL__.dispatchEvent.

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (e: BridgeEvent<T>) => void;
export type UnlistenFn = () => void;

export interface InkveilPageMeta {
  label?: string;
  dispatchEvent?: (event: string, payload: unknown) => void;
}

export interface InkveilMessageHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    __INKVEIL__?: InkveilPageMeta;
    webkit?: { messageHandlers?: { inkveil?: InkveilMessageHandler } };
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

/** The label of the window this page runs in; read once, "" when the shell gave none. */
export function windowLabel(): string {
  if (cachedLabel === undefined) {
    const label = window.__INKVEIL__?.label;
    cachedLabel = typeof label === "string" ? label : "";
  }
  return cachedLabel;
}

function messageHandler(): InkveilMessageHandler | undefined {
  return window.webkit?.messageHandlers?.inkveil;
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
  const handler = messageHandler();
  if (!handler) {
    throw "The native bridge is not available";
  }
  // Only a string ever crosses: a value the webview cannot clone would leave
  // the call pending forever. JSON.stringify throws on cycles and BigInt,
  // which rejects this call instead.
  const text = JSON.stringify({ cmd, args: args ?? {} });
  let reply: unknown;
  try {
    reply = await handler.postMessage(text);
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
 * Listens to a native event. The shell is asked once per event name; the
 * returned function removes this handler, and the shell subscription goes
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

// The shell calls this for every event this page listens to.
{
  const meta = window.__INKVEIL__ ?? (window.__INKVEIL__ = {});
  meta.dispatchEvent = dispatchEvent;
}
