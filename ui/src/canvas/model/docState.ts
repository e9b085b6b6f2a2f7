// The editor's document: the board in memory and its last saved text.
// Every edit hands in a new board; a commit keeps the previous text for
// undo, writes one action-log line and saves 600 ms later (at once for an
// immediate commit). Changes made during a gesture only show until the
// gesture ends, which commits once against the board as it was before.
import { logAction, registerContext, type Detail } from "../../core/actionlog";
import { appStore } from "../../core/store/appStore";
import { canvasDiff } from "./diff";
import { boardText, loadBoard, type Loaded, type LoadOptions, type ReadOnlyWhy } from "./load";
import { orphanMasks } from "./maskHealth";
import { rebaseBoard } from "./rebase";
import type { CanvasDoc } from "./types";
import { textStack, type SideStep } from "./undoStack";

export const SAVE_DELAY_MS = 600;

export interface FlushingStore {
  getState(): { onBeforeFlush(callback: () => void): () => void };
}

export type LogLine = (kind: "cmd" | "undo" | "redo" | "warn", name: string, detail?: Detail, ok?: boolean) => void;

export interface BoardStateOptions extends LoadOptions {
  /** The page's id, for the action log. */
  pageId: string;
  /** The page's stored content. */
  content: unknown;
  /** The page's save callback: stores the board's text as the page content. */
  save(text: string): void;
  /** Shows the read-only warning. */
  warn?(text: string): void;
  store?: FlushingStore | null;
  log?: LogLine;
  /** Joins the other open boards of the page (an editor that closes the state when it goes). */
  sharePage?: boolean;
}

export type BoardEvent = "change" | "reload";

export interface CommitOptions {
  /** Saves at once instead of 600 ms later. */
  immediate?: boolean;
  /** A change that follows from the board as it is (a text's measured size): it makes no undo step of its own. */
  follows?: boolean;
}

export interface BoardState {
  doc(): CanvasDoc;
  readOnly(): boolean;
  why(): ReadOnlyWhy | null;
  warning(): string | null;
  /** Takes a new board; false when refused (read-only) or when nothing changed. */
  commit(next: CanvasDoc, options?: CommitOptions): boolean;
  /** Applies a change outside the board (`side.redo`) with the new board as one undo step; false when refused. */
  commitSide(next: CanvasDoc, side: SideStep): boolean;
  beginGesture(): void;
  /** Commits what the gesture changed; false when the board is as it was. */
  endGesture(): boolean;
  /** The gesture was broken off: the board as it was at its start, nothing committed. */
  cancelGesture(): void;
  /** A gesture is under way. */
  inGesture(): boolean;
  beginTextEdit(): void;
  endTextEdit(): void;
  undo(): boolean;
  redo(): boolean;
  canUndo(): boolean;
  canRedo(): boolean;
  /** The page content changed from outside; true when the board was read again. */
  outsideChange(content: unknown): boolean;
  /** Writes a waiting save now. */
  flush(): void;
  /** The editor goes away: the waiting save is written and the hooks let go. */
  close(): void;
  subscribe(listener: (event: BoardEvent) => void): () => void;
}

/** A value the action log takes: letters, digits and a few marks, at most 40. */
export const logWord = (v: string): string => v.replace(/[^A-Za-z0-9+\-.:_]+/g, "_").replace(/^_+|_+$/g, "").slice(0, 40) || "none";

const defaultLog: LogLine = (kind, name, detail, ok) => void logAction("canvas", kind, name, detail ?? null, ok ?? null);

// The open boards of each page. A page shown twice (a live board in a space
// and its own tab) has one writer: a change in one flushes the other's
// waiting save first, is saved at once, and the other reads it back.
const pagePeers = new Map<string, Set<BoardState>>();
const peersOf = (pageId: string, self: BoardState): BoardState[] => [...(pagePeers.get(pageId) ?? [])].filter((p) => p !== self);

export function createBoardState(options: BoardStateOptions): BoardState {
  const log = options.log ?? defaultLog;
  const store = options.store === undefined ? appStore : options.store;
  const listeners = new Set<(event: BoardEvent) => void>();
  const undoStack = textStack();
  const redoStack = textStack();
  let loaded: Loaded;
  let current: CanvasDoc;
  let currentText: string;
  // What the page holds as far as this editor knows: its own last save, or what it last read.
  let lastSeen: unknown;
  let seenText = "";
  // A newer page text this board could not read in the middle of a drag or a text edit.
  let refused: { content: unknown } | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let gesture: { before: CanvasDoc; text: string } | null = null;
  let textEdits = 0;
  let closed = false;

  const tell = (event: BoardEvent) => {
    for (const fn of [...listeners]) fn(event);
  };

  const read = (content: unknown) => {
    loaded = loadBoard(content, options);
    current = loaded.doc;
    currentText = boardText(current);
    lastSeen = content;
    seenText = currentText;
    refused = null;
    if (loaded.why === "damaged") log("warn", "canvas.load_fail", { page: logWord(options.pageId), error: logWord(loaded.error ?? "") }, false);
  };
  // A page already open elsewhere may hold a save still waiting: that board is the newer one.
  const open = options.sharePage ? [...(pagePeers.get(options.pageId) ?? [])].find((p) => !p.readOnly()) : undefined;
  if (open) open.flush();
  read(open ? boardText(open.doc()) : options.content);

  const stopTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const write = () => {
    stopTimer();
    if (loaded.readOnly) return;
    lastSeen = currentText;
    seenText = currentText;
    options.save(currentText);
  };
  const schedule = (immediate: boolean) => {
    if (immediate) return write();
    stopTimer();
    timer = setTimeout(write, SAVE_DELAY_MS);
  };
  const refuse = (): false => {
    if (loaded.warning) options.warn?.(loaded.warning);
    return false;
  };
  // The refused text read as a board; a damaged one is read as the reload would have, and the change refused.
  const refusedDoc = (): CanvasDoc | null => {
    const theirs = loadBoard(refused!.content, options);
    if (!theirs.readOnly) return theirs.doc;
    read(refused!.content);
    tell("reload");
    return null;
  };
  // Lays a change onto the refused text: the change and its undo step both keep the other board's edit.
  const onto = (before: CanvasDoc, next: CanvasDoc): { before: CanvasDoc; next: CanvasDoc } | null => {
    if (!refused) return { before, next };
    const theirs = refusedDoc();
    if (!theirs) return null;
    const base = JSON.parse(seenText) as CanvasDoc;
    refused = null;
    return { before: rebaseBoard(base, before, theirs), next: rebaseBoard(base, next, theirs) };
  };
  const record = (was: CanvasDoc, wasText: string, now: CanvasDoc, nowText: string, immediate: boolean, follows = false, side?: SideStep): boolean => {
    const laid = onto(was, now);
    if (!laid) return refuse();
    const rebased = laid.next !== now;
    const before = laid.before;
    const beforeText = rebased ? boardText(before) : wasText;
    const next = laid.next;
    const nextText = rebased ? boardText(next) : nowText;
    const peers = peersOf(options.pageId, state);
    for (const p of peers) p.flush();
    if (!follows) {
      undoStack.push(beforeText, side);
      redoStack.clear();
    }
    current = next;
    currentText = nextText;
    const line = canvasDiff(before.items, next.items);
    log("cmd", line.name, line.detail);
    schedule(immediate || peers.length > 0);
    for (const p of peers) p.outsideChange(nextText);
    tell("change");
    return true;
  };
  // A drag or a text edit ended with nothing to lay onto the refused text: the board reads it now,
  // keeping a change of its own that was still waiting to be saved.
  const settle = () => {
    if (!refused || gesture || textEdits > 0 || closed) return;
    if (currentText === seenText) {
      read(refused.content);
      tell("reload");
      return;
    }
    record(JSON.parse(seenText) as CanvasDoc, seenText, current, currentText, true, true);
  };

  const step = (from: ReturnType<typeof textStack>, to: ReturnType<typeof textStack>, kind: "undo" | "redo"): boolean => {
    if (loaded.readOnly) return refuse();
    const entry = from.popEntry();
    if (entry === undefined) return false;
    const { text, side } = entry;
    gesture = null;
    const peers = peersOf(options.pageId, state);
    for (const p of peers) p.flush();
    const laid = onto(current, JSON.parse(text) as CanvasDoc);
    if (!laid) return refuse();
    if (side) kind === "undo" ? side.undo() : side.redo();
    to.push(laid.before === current ? currentText : boardText(laid.before), side);
    current = laid.next;
    currentText = boardText(current);
    log(kind, `canvas.${kind}`);
    schedule(peers.length > 0);
    for (const p of peers) p.outsideChange(currentText);
    tell("change");
    return true;
  };

  const unhook = store?.getState().onBeforeFlush(() => state.flush()) ?? null;
  let untrack: () => void = () => undefined;

  const state: BoardState = {
    doc: () => current,
    readOnly: () => loaded.readOnly,
    why: () => loaded.why,
    warning: () => loaded.warning,
    commit(next, commitOptions = {}) {
      if (loaded.readOnly) return refuse();
      untrack = track(state);
      if (gesture) {
        // The view follows; the gesture's end makes the one undo step and the save.
        current = next;
        tell("change");
        return true;
      }
      const nextText = boardText(next);
      if (nextText === currentText) return false;
      return record(current, currentText, next, nextText, commitOptions.immediate === true, commitOptions.follows === true);
    },
    commitSide(next, side) {
      if (loaded.readOnly) return refuse();
      if (gesture) return false;
      untrack = track(state);
      side.redo();
      return record(current, currentText, next, boardText(next), false, false, side);
    },
    beginGesture() {
      if (loaded.readOnly || gesture) return;
      gesture = { before: current, text: currentText };
    },
    endGesture() {
      const was = gesture;
      gesture = null;
      if (!was || loaded.readOnly) return false;
      const nextText = boardText(current);
      if (nextText === was.text) {
        current = was.before;
        settle();
        return false;
      }
      return record(was.before, was.text, current, nextText, false);
    },
    cancelGesture() {
      const was = gesture;
      gesture = null;
      if (!was) return;
      current = was.before;
      currentText = was.text;
      tell("change");
      settle();
    },
    inGesture: () => gesture !== null,
    beginTextEdit() {
      textEdits += 1;
    },
    endTextEdit() {
      textEdits = Math.max(0, textEdits - 1);
      settle();
    },
    undo: () => step(undoStack, redoStack, "undo"),
    redo: () => step(redoStack, undoStack, "redo"),
    canUndo: () => !loaded.readOnly && undoStack.size() > 0,
    canRedo: () => !loaded.readOnly && redoStack.size() > 0,
    outsideChange(content) {
      if (closed || content === lastSeen || (typeof content === "string" && content === currentText)) return false;
      if (gesture || textEdits > 0) {
        // Kept for this board's next change, or read when the drag or the edit ends with none;
        // a save still waiting here would miss it, so it waits for that too.
        if (timer !== null) stopTimer();
        refused = { content };
        return false;
      }
      // What came from outside is newer than a save still waiting here.
      stopTimer();
      read(content);
      tell("reload");
      return true;
    },
    flush() {
      if (timer !== null) write();
    },
    close() {
      if (closed) return;
      state.flush();
      if (refused && currentText !== seenText) record(JSON.parse(seenText) as CanvasDoc, seenText, current, currentText, true, true);
      closed = true;
      const same = pagePeers.get(options.pageId);
      same?.delete(state);
      if (same?.size === 0) pagePeers.delete(options.pageId);
      unhook?.();
      untrack();
      listeners.clear();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  untrack = track(state);
  if (options.sharePage) pagePeers.set(options.pageId, (pagePeers.get(options.pageId) ?? new Set()).add(state));
  return state;
}

// The boards open now, the one worked on last at the end: while any is
// open, the diagnostic snapshot carries that one's counts as "canvas".
const openBoards: BoardState[] = [];
let unregister: (() => void) | null = null;

function track(board: BoardState): () => void {
  const at = openBoards.indexOf(board);
  if (at >= 0) openBoards.splice(at, 1);
  openBoards.push(board);
  unregister ??= registerContext("canvas", () => (openBoards.length ? boardCounts(openBoards[openBoards.length - 1]!.doc()) : {}));
  return () => {
    const i = openBoards.indexOf(board);
    if (i >= 0) openBoards.splice(i, 1);
    if (openBoards.length === 0 && unregister) {
      unregister();
      unregister = null;
    }
  };
}

/** The counts the diagnostic snapshot takes from an open board. */
export function boardCounts(doc: CanvasDoc): Record<string, number> {
  const items = doc.items;
  const count = (type: string) => items.filter((i) => i.type === type).length;
  return {
    layers: items.length,
    masks: items.reduce((n, i) => n + (Array.isArray(i.masks) ? i.masks.length : 0), 0),
    masks_orphan: orphanMasks(items).length,
    groups: count("group"),
    frames: count("frame"),
    nodes: count("gen"),
  };
}
