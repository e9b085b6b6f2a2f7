// The only module that touches the raw native bridge: the script-message
// handler, the ipc:// scheme for binary bodies and large texts, and the
// event hook that the native side injects before any page script runs.
// Everything else calls invoke/invokeWithText/invokeForText/invokeBinary/
// listen/emit or the typed wrappers built on them. Small arguments take the
// script message; long ones, and the long texts and answers of the commands
// that declare them, the body of an ipc:// call, where they are never
// escaped into JSON.

import { pageLeft } from "./pageLeft";
import { nextPageTask } from "./pageTask";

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
  processors?: number;
  queue: Array<[string, unknown]>;
  onEvent: null | ((name: string, payload: unknown) => void);
}

interface ScriptMessageHandler {
  postMessage(message: { cmd: string; args: string; headers?: Record<string, string> }): Promise<unknown>;
}

declare global {
  interface Window {
    __QN__?: QnBootstrap;
    __qnTest?: { invoke: typeof invoke; listen: typeof listen; browserDialogs?: string[] };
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

export const PAGE_LEFT = "this page was left for a newer one";

function argsJson(cmd: string, args: CommandArgs | readonly number[] | undefined): string {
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

/**
 * Argument texts longer than this (in UTF-16 code units) leave the script
 * message and travel as the body of an ipc:// call: above it the script
 * channel's copies cost more than the extra request.
 */
export const LARGE_TEXT = 64 * 1024;
// Arguments that stay in the Qn-Args header beside a body are small; past
// this they go into the body with everything else.
const HEADER_ARGS = 16 * 1024;

const TEXT_TYPE = "text/plain; charset=utf-8";
const TEXTS_TYPE = "application/x-qn-texts";

type StringWithCheck = string & { isWellFormed?: () => boolean };

// A lone surrogate has no UTF-8 form: such a text keeps to the JSON road,
// where it is escaped and the native reader refuses it, instead of being
// quietly replaced on the way.
function wellFormed(text: string): boolean {
  const check = (text as StringWithCheck).isWellFormed;
  return check ? check.call(text) : !/[\uD800-\uDFFF]/u.test(text);
}

async function viaMessage<T>(cmd: string, json: string, headers?: Record<string, string>): Promise<T> {
  const handler = scriptHandler();
  if (!handler) throw failure(cmd, NOT_IN_PROGRAM);
  // A left page's calls would reach the native side and take answers (a run's result) that the new page waits for.
  if (pageLeft()) throw failure(cmd, PAGE_LEFT);
  let reply: unknown;
  try {
    reply = await handler.postMessage(headers ? { cmd, args: json, headers } : { cmd, args: json });
  } catch (e) {
    throw failure(cmd, messageOf(e));
  }
  // An answer that comes after the page was left stays with the native side's runs for the new page.
  if (pageLeft()) throw failure(cmd, PAGE_LEFT);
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

/** A text, or the pieces it is made of, in order. */
export type TextPieces = string | readonly string[];

const piecesOf = (text: TextPieces): readonly string[] => (typeof text === "string" ? [text] : text);
const lengthOf = (text: TextPieces): number => piecesOf(text).reduce((n, p) => n + p.length, 0);

/**
 * A body longer than this many UTF-16 code units goes in parts, one request
 * each, so that neither the page nor the window holds its main thread for
 * the whole of it (one 20 MB request stalls both for a long moment).
 */
export const BODY_PART = 512 * 1024;

const isLowSurrogate = (code: number): boolean => code >= 0xdc00 && code <= 0xdfff;

// Regroups pieces, as they come, into parts of about `size` units, never
// cutting inside a surrogate pair.
class PartCutter {
  private part: string[] = [];
  private room: number;
  constructor(private readonly size: number) {
    this.room = size;
  }
  /** The parts that this piece completed. */
  add(piece: string, done: string[][]): void {
    let at = 0;
    while (piece.length - at > this.room) {
      let cut = at + this.room;
      if (cut > 0 && isLowSurrogate(piece.charCodeAt(cut))) cut -= 1;
      if (cut > at) this.part.push(piece.slice(at, cut));
      done.push(this.part);
      this.part = [];
      this.room = this.size;
      at = cut;
    }
    if (at < piece.length) {
      this.part.push(at === 0 ? piece : piece.slice(at));
      this.room -= piece.length - at;
    }
  }
  /** What is left after the last piece; empty when the pieces ended on a whole part. */
  rest(): string[] {
    return this.part;
  }
}

/** The pieces regrouped into parts of about `size` units, never inside a surrogate pair. */
export function cutParts(text: TextPieces, size: number = BODY_PART): string[][] {
  const cutter = new PartCutter(size);
  const parts: string[][] = [];
  for (const piece of piecesOf(text)) cutter.add(piece, parts);
  const rest = cutter.rest();
  if (rest.length > 0 || parts.length === 0) parts.push(rest);
  return parts;
}

interface IpcCall {
  args: string;
  /** Bytes, or a text that may go in parts. */
  body?: BinaryBody;
  text?: TextPieces;
  type: string;
  /** What the body stands for; unmarked bodies are bytes. */
  mark?: "args" | "text" | "texts";
  textReply?: boolean;
  headers?: Record<string, string>;
}

/** Texts by name, framed as one body: a directory line, then the texts. */
export function frameTexts(texts: Record<string, string>): string[] {
  const entries = Object.entries(texts);
  const directory = JSON.stringify(entries.map(([name, text]) => [name, text.length]));
  return [directory, "\n", ...entries.map(([, text]) => text)];
}

export function unframeTexts(framed: string): Record<string, string> {
  const line = framed.indexOf("\n");
  if (line < 0) throw new Error("the texts have no directory");
  const directory = JSON.parse(framed.slice(0, line)) as Array<[string, number]>;
  const out: Record<string, string> = {};
  let at = line + 1;
  for (const [name, length] of directory) {
    out[name] = framed.slice(at, at + length);
    at += length;
  }
  if (at !== framed.length) throw new Error("the texts do not match their directory");
  return out;
}

let nextBodyCall = 1;

async function post(cmd: string, headers: Headers, body: BodyInit | null): Promise<Response> {
  let res: Response;
  try {
    res = await fetch(`ipc://localhost/${encodeURIComponent(cmd)}`, { method: "POST", body, headers });
  } catch (e) {
    throw failure(cmd, messageOf(e));
  }
  if (!res.ok) {
    const text = await res.text().catch(() => "");
    throw failure(cmd, `the native side answered HTTP ${res.status}${text ? `: ${text}` : ""}`);
  }
  return res;
}

async function envelope<T>(cmd: string, res: Response): Promise<T> {
  let reply: unknown;
  try {
    reply = await res.json();
  } catch {
    throw failure(cmd, "malformed reply from the native side");
  }
  return settle<T>(cmd, reply);
}

/**
 * Parts of one body on their way at once: each request waits on both main
 * threads and on the processes between them, and on a busy machine those
 * waits, not the bytes, are most of a save; a few in flight hide them.
 */
export const PARTS_IN_FLIGHT = 3;

// Every part but the last is kept natively and answered at once; the last
// one goes once all the others are in, and its answer is the command's. A
// refused part stops the sending, and the parts already on their way are
// waited for before the refusal is told.
async function sendParts(cmd: string, headers: Headers, parts: string[][]): Promise<Response> {
  const call = `${Date.now().toString(36)}-${(nextBodyCall++).toString(36)}`;
  const partHeaders = (i: number): Headers => {
    const own = new Headers(headers);
    own.set("Qn-Part", `${call};${i};${parts.length}`);
    return own;
  };
  const last = parts.length - 1;
  let next = 0;
  let refused: { error: unknown } | null = null;
  const lane = async (_: unknown, n: number): Promise<void> => {
    // The lanes start a task apart: parts handed over together make one long frame.
    for (let k = 0; k < n; k++) await new Promise((resolve) => setTimeout(resolve, 0));
    while (next < last && !refused) {
      const i = next++;
      try {
        await envelope<void>(cmd, await post(cmd, partHeaders(i), parts[i]!.join("")));
      } catch (error) {
        refused ??= { error };
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(PARTS_IN_FLIGHT, last) }, lane));
  if (refused) throw (refused as { error: unknown }).error;
  return post(cmd, partHeaders(last), parts[last]!.join(""));
}


/** A text still being made: batches of its pieces, in order, as they are ready. */
export type TextStream = AsyncIterable<readonly string[]>;

// Parts go while the text is still being made: each but the last with an
// unknown count, at most PARTS_IN_FLIGHT at once, the next one a task after
// the one before. The last part, which names the count, goes once all the
// others are in; until then the native side holds an unfinished body that
// runs nothing. A refused part or a failing source stops the sending, the
// parts on their way are waited for, the native side is told to drop what
// it holds, and the failure is what the call answers. A text that ends
// within one part goes as one plain request.
async function streamParts(cmd: string, headers: Headers, source: TextStream): Promise<Response> {
  const call = `${Date.now().toString(36)}-${(nextBodyCall++).toString(36)}`;
  const partHeaders = (i: number, count: string): Headers => {
    const own = new Headers(headers);
    own.set("Qn-Part", `${call};${i};${count}`);
    return own;
  };
  const inFlight = new Set<Promise<void>>();
  let failed: { error: unknown } | null = null;
  let sent = 0;
  const launch = async (part: string[]): Promise<void> => {
    while (inFlight.size >= PARTS_IN_FLIGHT) await Promise.race(inFlight);
    if (failed) return;
    const i = sent++;
    const body = part.join("");
    const going: Promise<void> = (async () => envelope<void>(cmd, await post(cmd, partHeaders(i, "*"), body)))()
      .catch((error: unknown) => {
        failed ??= { error };
      })
      .finally(() => inFlight.delete(going));
    inFlight.add(going);
    await nextPageTask(); // the page may draw between two hand-overs
  };
  const cutter = new PartCutter(BODY_PART);
  let held: string[] | null = null;
  try {
    for await (const batch of source) {
      const done: string[][] = [];
      for (const piece of batch) cutter.add(piece, done);
      for (const part of done) {
        if (held) await launch(held);
        held = part;
      }
      if (failed) break;
    }
  } catch (error) {
    failed ??= { error };
  }
  const rest = cutter.rest();
  if (!failed && rest.length > 0) {
    if (held) await launch(held);
    held = rest;
  }
  await Promise.all(inFlight);
  if (failed || held === null) {
    if (sent > 0) await post(cmd, partHeaders(sent, "0"), null).catch(() => undefined);
    if (failed) throw (failed as { error: unknown }).error;
    throw failure(cmd, "the text was empty");
  }
  if (sent === 0) return post(cmd, headers, held.join(""));
  return post(cmd, partHeaders(sent, String(sent + 1)), held.join(""));
}

function ipcHeaders(call: Omit<IpcCall, "body" | "text">): Headers {
  const sent = new Headers(call.headers);
  sent.set("Content-Type", call.type);
  sent.set("Qn-Args", encodeURIComponent(call.args));
  // Only the bridge says what a body stands for and how it travels.
  if (call.mark) sent.set("Qn-Body", call.mark);
  else sent.delete("Qn-Body");
  if (call.textReply) sent.set("Qn-Reply", "text");
  else sent.delete("Qn-Reply");
  sent.delete("Qn-Part");
  return sent;
}

async function replyOf<T>(cmd: string, res: Response): Promise<T> {
  const type = (res.headers.get("Content-Type") ?? "").toLowerCase();
  if (type.startsWith("application/octet-stream")) {
    return new Uint8Array(await res.arrayBuffer()) as T;
  }
  if (type.startsWith("text/plain")) return (await res.text()) as T;
  if (type.startsWith(TEXTS_TYPE)) {
    try {
      return unframeTexts(await res.text()) as T;
    } catch {
      throw failure(cmd, "malformed reply from the native side");
    }
  }
  return envelope<T>(cmd, res);
}

async function viaIpc<T>(cmd: string, call: IpcCall): Promise<T> {
  if (!scriptHandler()) throw failure(cmd, NOT_IN_PROGRAM);
  if (pageLeft()) throw failure(cmd, PAGE_LEFT);
  const sent = ipcHeaders(call);
  let res: Response;
  if (call.text !== undefined) {
    const parts = cutParts(call.text);
    res = parts.length === 1 ? await post(cmd, sent, parts[0]!.join("")) : await sendParts(cmd, sent, parts);
  } else {
    // A Blob body would reach the window as a reference it cannot read.
    const body = call.body instanceof Blob ? await new Response(call.body).arrayBuffer() : (call.body ?? null);
    res = await post(cmd, sent, body);
  }
  return replyOf<T>(cmd, res);
}

// The whole argument record as the body, read natively like a script message.
const argsBody = (json: string, textReply = false): IpcCall => ({
  args: "{}",
  text: json,
  type: TEXT_TYPE,
  mark: "args",
  textReply,
});

/**
 * Runs a native command with JSON arguments; resolves with its value. With
 * request headers the call stays on the JSON channel, and a command that
 * reads a body takes the argument value (an array of bytes) as its body.
 */
export async function invoke<T = unknown>(
  cmd: string,
  args?: CommandArgs | readonly number[],
  headers?: Record<string, string>,
): Promise<T> {
  const json = argsJson(cmd, args);
  if (headers) return viaMessage<T>(cmd, json, headers);
  if (json.length > LARGE_TEXT && wellFormed(cmd) && scriptHandler()) return viaIpc<T>(cmd, argsBody(json));
  return viaMessage<T>(cmd, json);
}

function withoutKey(args: CommandArgs | undefined, key: string): CommandArgs {
  const rest: CommandArgs = { ...args };
  delete rest[key];
  return rest;
}

// A long text goes as the body unless the rest of the arguments is too long
// for a header or a text would not survive the UTF-8 of a body.
const goesAsBody = (cmd: string, rest: string, pieces: readonly string[]): boolean =>
  lengthOf(pieces) > LARGE_TEXT && rest.length <= HEADER_ARGS && wellFormed(cmd) && pieces.every(wellFormed);

/**
 * Runs a command whose text argument `key` may come as the raw body (the
 * native command declares it): a long text is never escaped into JSON. The
 * text may be given as its pieces (a document's serialised records), which
 * are then never joined into one string.
 */
export async function invokeWithText<T = unknown>(
  cmd: string,
  key: string,
  text: TextPieces,
  args?: CommandArgs,
): Promise<T> {
  const rest = argsJson(cmd, withoutKey(args, key));
  const pieces = piecesOf(text);
  if (goesAsBody(cmd, rest, pieces)) {
    return viaIpc<T>(cmd, { args: rest, text: pieces, type: TEXT_TYPE, mark: "text" });
  }
  return invoke<T>(cmd, { ...args, [key]: pieces.join("") });
}

/**
 * The same for a text that is still being made (a document's serialised
 * records): its parts are sent as they fill, while the rest is made. The
 * pieces must be well-formed, as JSON.stringify's always are; a short text
 * goes as a plain argument.
 */
export async function invokeWithTextStream<T = unknown>(
  cmd: string,
  key: string,
  source: TextStream,
  args?: CommandArgs,
): Promise<T> {
  const rest = argsJson(cmd, withoutKey(args, key));
  if (!scriptHandler() || rest.length > HEADER_ARGS || !wellFormed(cmd)) {
    const pieces: string[] = [];
    for await (const batch of source) pieces.push(...batch);
    return invokeWithText<T>(cmd, key, pieces, args);
  }
  // The first pieces are held until they are long enough for a body.
  const iterator = source[Symbol.asyncIterator]();
  const first: string[] = [];
  let length = 0;
  let ended = false;
  while (length <= LARGE_TEXT) {
    const next = await iterator.next();
    if (next.done) {
      ended = true;
      break;
    }
    for (const piece of next.value) {
      first.push(piece);
      length += piece.length;
    }
  }
  if (ended) return invoke<T>(cmd, { ...args, [key]: first.join("") });
  const whole: TextStream = {
    async *[Symbol.asyncIterator]() {
      let ended = false;
      try {
        yield first;
        for (;;) {
          const next = await iterator.next();
          if (next.done) {
            ended = true;
            return;
          }
          yield next.value;
        }
      } finally {
        // A stop on the way ends the source too.
        if (!ended) await iterator.return?.();
      }
    },
  };
  const sent = ipcHeaders({ args: rest, type: TEXT_TYPE, mark: "text" });
  return replyOf<T>(cmd, await streamParts(cmd, sent, whole));
}

/** The same for a map of texts under `key`, framed as one body. */
export async function invokeWithTexts<T = unknown>(
  cmd: string,
  key: string,
  texts: Record<string, string>,
  args?: CommandArgs,
): Promise<T> {
  const rest = argsJson(cmd, withoutKey(args, key));
  const framed = frameTexts(texts);
  if (goesAsBody(cmd, rest, framed)) {
    return viaIpc<T>(cmd, { args: rest, text: framed, type: TEXTS_TYPE, mark: "texts" });
  }
  return invoke<T>(cmd, { ...args, [key]: texts });
}

/**
 * Runs a command whose text answer (or map of texts) the native side hands
 * back as the response body, so that it is decoded once and never parsed
 * out of a JSON string.
 */
export async function invokeForText<T = unknown>(cmd: string, args?: CommandArgs): Promise<T> {
  const json = argsJson(cmd, args);
  if (!wellFormed(json) || !wellFormed(cmd)) return viaMessage<T>(cmd, json);
  return viaIpc<T>(cmd, argsBody(json, true));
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
  const call: IpcCall = { args: argsJson(cmd, args), body: bytes, type: "application/octet-stream" };
  if (headers) call.headers = headers;
  return viaIpc<T>(cmd, call);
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

/** The processors the native exports size their threads by; 0 outside the program. */
export function nativeProcessors(): number {
  const n = window.__QN__?.processors;
  return typeof n === "number" && n > 0 ? n : 0;
}

export function isAutomation(): boolean {
  return window.__QN__?.automation === true;
}

/**
 * Under test a browser dialog is a fault: it is recorded for the test to
 * see and thrown, instead of blocking the page behind the web view's own box.
 */
export function guardBrowserDialogs(target: Pick<Window, "alert" | "confirm" | "prompt">, seen: string[]): void {
  for (const name of ["alert", "confirm", "prompt"] as const) {
    target[name] = ((message?: unknown) => {
      const what = `${name}: ${String(message ?? "")}`;
      seen.push(what);
      console.error(`browser dialog called — ${what}`);
      throw new Error(`window.${name} is not for this interface: ${String(message ?? "")}`);
    }) as never;
  }
}

/** Called once at start: gives the end-to-end tests their handle. */
export function initBridge(): void {
  if (!isAutomation()) return;
  const browserDialogs: string[] = [];
  window.__qnTest = { invoke, listen, browserDialogs };
  guardBrowserDialogs(window, browserDialogs);
}
