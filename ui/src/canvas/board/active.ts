// The board editors open now, the one worked with last at the end, and the
// frame times of the page: what the test hook answers about "the" board.
import type { BoardEditor } from "./editor";

const open: BoardEditor[] = [];

/** Adds or brings forward an editor; answers its removal. */
export function registerEditor(editor: BoardEditor, bringForward = false): () => void {
  const at = open.indexOf(editor);
  if (at >= 0 && !bringForward) return () => remove(editor);
  if (at >= 0) open.splice(at, 1);
  open.push(editor);
  return () => remove(editor);
}

function remove(editor: BoardEditor): void {
  const at = open.indexOf(editor);
  if (at >= 0) open.splice(at, 1);
}

export const openEditors = (): readonly BoardEditor[] => open;

export const activeEditor = (): BoardEditor | null => open[open.length - 1] ?? null;

// ---- Frame times ------------------------------------------------------------

let times: number[] = [];
let last = 0;
let running = false;

function tick(now: number): void {
  if (last) times.push(now - last);
  if (times.length > 100000) times = times.slice(-50000);
  last = now;
  requestAnimationFrame(tick);
}

/** Starts recording the times between animation frames (once per page). */
export function recordFrames(): void {
  if (running || typeof requestAnimationFrame !== "function") return;
  running = true;
  requestAnimationFrame(tick);
}

/** The frame times since the last call, in milliseconds. */
export function takeFrameTimes(): number[] {
  const out = times;
  times = [];
  return out;
}
