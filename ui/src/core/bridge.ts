// The only module that touches the raw native bridge: the script-message
// handler, the ipc:// scheme for binary bodies and the event hook that the
// native side injects before any page script runs. Everything else calls
// invoke/invokeBinary/listen/emit or the typed wrappers built on them.

/** Args sent with a command; serialised as one JSON object. */
export type CommandArgs = Record<string, unknown>;

/** What a listener receives for every native event. */
export interface QnEvent<T = unknown> {
  event: string;
  /** The id of the listener that receives it. */
  id: number;
  payload: T;
}

export type EventHandler<T = unknown> = (event: QnEvent<T>) => void;
export type Unlisten = () => void;

/** Bytes accepted as a raw command body. */
export type BinaryBody = ArrayBuffer | Uint8Array<ArrayBuffer> | Blob;

interface QnBootstrap {
  automation: boolean;
  queue: Array<[string, unknown]>;
  onEvent: null | ((name: string, payload: unknown) => void);
}

interface ScriptMessageHandler {
  postMessage(message: { cmd: string; args: string }): Promise<unknown>;
}

declare global {
  interface Window {
    __QN__?: QnBootstrap;
    __qnTest?: { invoke: typeof invoke; listen: typeof listen };
    webkit?: { messageHandlers?: { qn?: ScriptMessageHandler } };
  }
}

export const NOT_IN_PROGRAM =
  "the native side is not reachable: this page is not running inside QN Veduzade";

function failure(cmd: string, reason: string): Error {
  return new Error(`${cmd}: ${reason}`);
}

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

function scriptHandler(): ScriptMessageHandler | undefined {
  return window.webkit?.messageHandlers?.qn;
}

function argsJson(cmd: string, args: CommandArgs | undefined): string {
  try {
    return JSON.stringify(args ?? {});
  } catch (e) {
    throw failure(cmd, `arguments cannot be sent as JSON: ${messageOf(e)}`);
  }
}

// A command's error is handed on exactly as native rejected it (a string,
// or an object for some commands); only faults of the bridge become Errors.
function settle<T>(cmd: string, reply: unknown): T {
  if (typeof reply === "object" && reply !== null && "ok" in reply) {
    const r = reply as { ok: unknown; value?: unknown; error?: unknown };
    if (r.ok === true) return r.value as T;
    if (r.ok === false) throw r.error;
  }
  throw failure(cmd, "malformed reply from the native side");
}

/** Runs a native command with JSON arguments; resolves with its value. */
export async function invoke<T = unknown>(cmd: string, args?: CommandArgs): Promise<T> {
  const handler = scriptHandler();
  if (!handler) throw failure(cmd, NOT_IN_PROGRAM);
  const json = argsJson(cmd, args);
  let reply: unknown;
  try {
    reply = await handler.postMessage({ cmd, args: json });
  } catch (e) {
    throw failure(cmd, messageOf(e));
  }
  // The reply comes as JSON text: a structured value would lose the order of
  // its members on the way from the native side.
  if (typeof reply === "string") {
    try {
      reply = JSON.parse(reply);
    } catch {
      throw failure(cmd, "malformed reply from the native side");
    }
  }
  return settle<T>(cmd, reply);
}

/**
 * Runs a native command with a raw binary body. Extra headers reach the
 * command as they are; Content-Type and Qn-Args are always the bridge's.
 * A command that answers bytes resolves with a Uint8Array.
 */
export async function invokeBinary<T = unknown>(
  cmd: string,
  bytes: BinaryBody,
  args?: CommandArgs,
  headers?: Record<string, string>,
): Promise<T> {
  if (!scriptHandler()) throw failure(cmd, NOT_IN_PROGRAM);
  const sent = new Headers(headers);
  sent.set("Content-Type", "application/octet-stream");
  sent.set("Qn-Args", encodeURIComponent(argsJson(cmd, args)));

  let res: Response;
  try {
    res = await fetch(`ipc://localhost/${encodeURIComponent(cmd)}`, {
      method: "POST",
      body: bytes,
      headers: sent,
    });
  } catch (e) {
    throw failure(cmd, messageOf(e));
  }
  if (!res.ok) {
    const text = await res.text().catch(() => "");
    throw failure(cmd, `the native side answered HTTP ${res.status}${text ? `: ${text}` : ""}`);
  }
  const type = (res.headers.get("Content-Type") ?? "").toLowerCase();
  if (type.startsWith("application/octet-stream")) {
    return new Uint8Array(await res.arrayBuffer()) as T;
  }
  let reply: unknown;
  try {
    reply = await res.json();
  } catch {
    throw failure(cmd, "malformed reply from the native side");
  }
  return settle<T>(cmd, reply);
}

const listeners = new Map<string, Map<number, EventHandler>>();
let nextListenerId = 1;
let connected: Promise<void> | null = null;

function deliver(name: string, payload: unknown): void {
  const forName = listeners.get(name);
  if (!forName) return;
  // A copy, so a handler may unlisten (itself or others) while we loop.
  for (const [id, handler] of [...forName]) {
    try {
      handler({ event: name, id, payload });
    } catch (e) {
      console.error(`listener of "${name}" failed`, e);
    }
  }
}

// Until the hook is set, native keeps events in __QN__.queue. The hook is
// set on the first listen, one microtask later, so that every listener
// registered in the same turn (a whole mount) sees the early events too.
function connectEvents(): Promise<void> {
  connected ??= Promise.resolve().then(() => {
    const qn = window.__QN__;
    if (!qn) return; // outside the program nothing will ever arrive
    const early = qn.queue.splice(0);
    qn.onEvent = deliver;
    for (const [name, payload] of early) deliver(name, payload);
  });
  return connected;
}

/** Subscribes to a native event; resolves with the function that ends it. */
export function listen<T = unknown>(name: string, handler: EventHandler<T>): Promise<Unlisten> {
  const id = nextListenerId++;
  let forName = listeners.get(name);
  if (!forName) {
    forName = new Map();
    listeners.set(name, forName);
  }
  forName.set(id, handler as EventHandler);
  const unlisten: Unlisten = () => {
    const current = listeners.get(name);
    if (!current) return;
    current.delete(id);
    if (current.size === 0) listeners.delete(name);
  };
  return connectEvents().then(() => unlisten);
}

/** Has native emit an event to this page (it comes back through listen). */
export function emit(name: string, payload?: unknown): Promise<void> {
  const args: CommandArgs = payload === undefined ? { event: name } : { event: name, payload };
  return invoke<void>("plugin:event|emit", args);
}

/** True only when the program was started for end-to-end tests. */
/**
 * A message to the host's page channel (dropped files ask for their paths
 * this way); nothing happens outside the program.
 */
export function postPageMessage(message: unknown): void {
  const host = window as unknown as {
    webkit?: { messageHandlers?: { qnMessage?: { postMessage(m: unknown): unknown } } };
  };
  host.webkit?.messageHandlers?.qnMessage?.postMessage(message);
}

/** What the native side asks the page at a close request and at the end of the session. */
export interface PageHooks {
  closeRequested?: (info: { tray?: boolean }) => Promise<boolean>;
  settle?: (reason: string) => Promise<void>;
}

/** Installs the page's answers to those questions; returns their removal. */
export function setPageHooks(hooks: PageHooks): () => void {
  const q = window.__QN__ as (QnBootstrap & PageHooks) | undefined;
  if (!q) return () => {};
  if (hooks.closeRequested) q.closeRequested = hooks.closeRequested;
  if (hooks.settle) q.settle = hooks.settle;
  return () => {
    delete q.closeRequested;
    delete q.settle;
  };
}

export function isAutomation(): boolean {
  return window.__QN__?.automation === true;
}

/** Called once at start: gives the end-to-end tests their handle. */
export function initBridge(): void {
  if (isAutomation()) window.__qnTest = { invoke, listen };
}
