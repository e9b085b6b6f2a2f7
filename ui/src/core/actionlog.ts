// The interface's side of the action log: short machine-word entries of what
// the user did, handed to the native log in small batches. The native side
// refuses free text, so details are reduced here to key=value words it takes;
// logging never throws and never waits.
import { actionLogApi, type ActionEntry, type DiagSnapshot } from "./native/shell";

export const LOG_AREAS = ["app", "edit", "notes", "three", "manage", "canvas", "review"] as const;
export const LOG_KINDS = ["ui", "cmd", "key", "gen", "net", "app", "undo", "redo", "tool", "warn", "error", "render"] as const;
export type LogArea = (typeof LOG_AREAS)[number];
export type LogKind = (typeof LOG_KINDS)[number];
export type DetailValue = string | number | boolean | null | undefined;
export type Detail = Readonly<Record<string, DetailValue>>;

export interface LogEntry {
  t: number;
  area: LogArea;
  kind: LogKind;
  name: string;
  detail: string | null;
  ok: boolean | null;
}

/** The same entry again within this span adds to a repeat count instead. */
export const REPEAT_MS = 1500;
export const BATCH_MS = 2000;
export const BATCH_MAX = 20;

const NAME = /^[a-z][a-z0-9._-]{2,47}$/;
const KEY = /^[a-z][a-z0-9_]{0,23}$/;
const VALUE = /^[A-Za-z0-9+\-.:_]{1,40}$/;
const MAX_PAIRS = 7; // one pair stays free for the repeat count
const MAX_DETAIL = 150;

export interface ActionLogOptions {
  push?: (entries: ActionEntry[]) => Promise<unknown>;
  now?: () => number;
}

let push: (entries: ActionEntry[]) => Promise<unknown> = (entries) => actionLogApi.push(entries);
let now: () => number = () => Date.now();
let area: LogArea = "app";
let queue: LogEntry[] = [];
let timer: ReturnType<typeof setTimeout> | null = null;
let last: { key: string; base: string; count: number; at: number; entry: LogEntry } | null = null;

const isArea = (v: unknown): v is LogArea => (LOG_AREAS as readonly unknown[]).includes(v);
const isKind = (v: unknown): v is LogKind => (LOG_KINDS as readonly unknown[]).includes(v);

/** Swaps the sender and the clock (tests) and forgets everything queued. */
export function configureActionLog(options: ActionLogOptions = {}): void {
  push = options.push ?? ((entries) => actionLogApi.push(entries));
  now = options.now ?? (() => Date.now());
  area = "app";
  queue = [];
  last = null;
  if (timer !== null) clearTimeout(timer);
  timer = null;
}

/** Forgets the entries not yet handed over, as the user's clearing of the log asks. */
export function clearActionLog(): void {
  queue = [];
  last = null;
  if (timer !== null) clearTimeout(timer);
  timer = null;
}

/** The area later entries are filed under. */
export function setArea(next: string): void {
  if (isArea(next)) area = next;
}

export function currentLogArea(): LogArea {
  return area;
}

const snake = (key: string): string => key.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);

function valueWord(value: DetailValue): string | null {
  if (typeof value === "boolean") return value ? "true" : "false";
  if (typeof value === "number") return Number.isFinite(value) ? String(value) : null;
  if (typeof value === "string") return VALUE.test(value) ? value : null;
  return null;
}

/** The detail as "key=value" words; pairs the native log would refuse are left out. */
export function detailText(detail: Detail | null | undefined): string {
  if (!detail || typeof detail !== "object") return "";
  const pairs: string[] = [];
  let length = 0;
  for (const [rawKey, value] of Object.entries(detail)) {
    const key = snake(rawKey);
    const word = valueWord(value);
    if (!KEY.test(key) || word === null) continue;
    const pair = `${key}=${word}`;
    if (pairs.length >= MAX_PAIRS || length + pair.length + (pairs.length ? 1 : 0) > MAX_DETAIL) break;
    length += pair.length + (pairs.length ? 1 : 0);
    pairs.push(pair);
  }
  return pairs.join(" ");
}

function wire(entry: LogEntry): ActionEntry {
  return { t: entry.t, area: entry.area, kind: entry.kind, name: entry.name, detail: entry.detail, ok: entry.ok };
}

/** Sends everything queued now, in batches; failures are dropped quietly. */
export function flushActionLog(): Promise<void> {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  const taken = queue;
  queue = [];
  const sends: Promise<unknown>[] = [];
  for (let i = 0; i < taken.length; i += BATCH_MAX) {
    const batch = taken.slice(i, i + BATCH_MAX).map(wire);
    try {
      sends.push(push(batch).catch(() => undefined));
    } catch {
      // A sender that throws at once is as good as one that rejects.
    }
  }
  return Promise.all(sends).then(() => undefined);
}

function schedule(urgent: boolean): void {
  if (urgent) {
    void flushActionLog();
    return;
  }
  if (timer === null) timer = setTimeout(() => void flushActionLog(), BATCH_MS);
}

/**
 * Records one entry under `entryArea` (the current area when not given).
 * Unknown kinds and malformed names are ignored (null). Errors go out at
 * once, the rest with the next batch.
 */
export function logAction(
  entryArea: string | null | undefined,
  kind: string,
  name: string,
  detail?: Detail | null,
  ok?: boolean | null,
): LogEntry | null {
  try {
    if (!isKind(kind) || typeof name !== "string" || !NAME.test(name)) return null;
    const where = isArea(entryArea) ? entryArea : area;
    const base = detailText(detail);
    const flag = typeof ok === "boolean" ? ok : null;
    const t = now();
    const key = JSON.stringify([where, kind, name, base, flag]);
    if (last && last.key === key && t - last.at >= 0 && t - last.at < REPEAT_MS) {
      last.count += 1;
      last.at = t;
      const counted = base ? `${base} x=${last.count}` : `x=${last.count}`;
      if (queue.includes(last.entry)) {
        // Still waiting to go out: the count goes onto that entry.
        last.entry.detail = counted;
        last.entry.t = t;
        schedule(kind === "error");
        return last.entry;
      }
      // Already sent: the native log folds a counted repeat into its newest entry.
      const entry: LogEntry = { t, area: where, kind, name, detail: counted, ok: flag };
      last.entry = entry;
      queue.push(entry);
      schedule(kind === "error");
      return entry;
    }
    const entry: LogEntry = { t, area: where, kind, name, detail: base || null, ok: flag };
    last = { key, base, count: 1, at: t, entry };
    queue.push(entry);
    schedule(kind === "error");
    return entry;
  } catch {
    return null;
  }
}

const LOGGED_CODE =
  /^(Key[A-Z]|Digit[0-9]|Numpad\w+|F([1-9]|1[0-9]|2[0-4])|Escape|Delete|Backspace|Space|Enter|Tab|Arrow(Up|Down|Left|Right)|Home|End|PageUp|PageDown|Insert|Minus|Equal|BracketLeft|BracketRight|Backslash|IntlBackslash|Semicolon|Quote|Backquote|Comma|Period|Slash)$/;
const ALWAYS_LOGGED = /^(Escape|Delete|F([1-9]|1[0-9]|2[0-4]))$/;

function typingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || target.isContentEditable || target.closest("[contenteditable]:not([contenteditable='false'])") !== null;
}

export type KeyLike = Pick<KeyboardEvent, "code" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey" | "target">;

/** The detail a key press is logged with, or null when it is not logged. */
export function keyLogDetail(e: KeyLike): Record<string, string | true> | null {
  const code = typeof e.code === "string" ? e.code : "";
  if (!LOGGED_CODE.test(code)) return null;
  const ctrl = e.ctrlKey || e.metaKey;
  const modified = ctrl || e.altKey;
  if (!modified && !ALWAYS_LOGGED.test(code)) return null;
  if (!modified && typingTarget(e.target)) return null;
  const detail: Record<string, string | true> = { code };
  if (ctrl) detail.ctrl = true;
  if (e.shiftKey) detail.shift = true;
  if (e.altKey) detail.alt = true;
  return detail;
}

let keyLogInstalled = false;

/** Logs shortcut-like key presses of the whole window; once per page. */
export function installKeyLog(target: Window = window): void {
  if (keyLogInstalled) return;
  keyLogInstalled = true;
  target.addEventListener(
    "keydown",
    (e) => {
      const detail = keyLogDetail(e);
      if (detail) logAction(undefined, "key", "key.press", detail);
    },
    { capture: true },
  );
}

// ---- The interface's side of the diagnostic snapshot ----

export type ContextProvider = () => Readonly<Record<string, unknown>>;

const CONTEXT_KEY = /^[a-z][a-z0-9_]{0,23}$/;
const providers = new Map<string, ContextProvider>();

/** Adds the counts an area reports under `name`; the answer removes them again while `name` still holds them. */
export function registerContext(name: string, provider: ContextProvider): () => void {
  providers.set(name, provider);
  return () => {
    if (providers.get(name) === provider) providers.delete(name);
  };
}

export interface ScreenFacts {
  width: number;
  height: number;
  scale: number;
}

function screenFacts(): ScreenFacts {
  const scale = typeof window !== "undefined" && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
  const width = typeof screen !== "undefined" ? screen.width : 0;
  const height = typeof screen !== "undefined" ? screen.height : 0;
  return { width, height, scale };
}

/** "width x height @ scale %" of the screen in device pixels. */
export function windowText({ width, height, scale }: ScreenFacts): string {
  return `${Math.round(width * scale)}x${Math.round(height * scale)}@${Math.round(scale * 100)}%`;
}

/** The finite numbers of every provider, rounded, under well-formed names, plus `window`. */
export function collectContext(facts: ScreenFacts = screenFacts()): Record<string, number | string> {
  const out: Record<string, number | string> = {};
  for (const provider of providers.values()) {
    let counts: Readonly<Record<string, unknown>>;
    try {
      counts = provider();
    } catch {
      continue;
    }
    if (!counts || typeof counts !== "object") continue;
    for (const [key, value] of Object.entries(counts)) {
      if (CONTEXT_KEY.test(key) && typeof value === "number" && Number.isFinite(value)) out[key] = Math.round(value);
    }
  }
  out.window = windowText(facts);
  return out;
}

/** Hands over the pending entries, then asks for the snapshot of the current area. */
export async function buildDiag(): Promise<DiagSnapshot> {
  await flushActionLog();
  return actionLogApi.diag(currentLogArea(), collectContext());
}

const two = (n: number) => String(n).padStart(2, "0");

/** One entry as a line: local "HH:MM:SS", area · kind · name, the detail, and " ✗" for a failure. */
export function formatEntry(entry: ActionEntry): string {
  const at = new Date(typeof entry.t === "number" ? entry.t : Number(entry.t ?? 0));
  const time = `${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`;
  const detail = typeof entry.detail === "string" && entry.detail !== "" ? `  ${entry.detail}` : "";
  return `${time}  ${String(entry.area ?? "")} · ${String(entry.kind ?? "")} · ${String(entry.name ?? "")}${detail}${entry.ok === false ? " ✗" : ""}`;
}
