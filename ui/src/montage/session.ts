// One edit session per project: every change of the working timeline goes
// through commit, which normalises it, records one undo step per gesture and
// hands the project to the storing hook. Nothing here needs a page.
import { normalizeTimeline, pruneTransitions } from "./normalizer";
import { workingTimeline, writeBack } from "./project";
import type { Composition, MontageProject, WorkingTimeline } from "./types";
import { editText } from "./texts";
import { sameValue } from "./same";

export const UNDO_LIMIT = 64;

export interface SessionHooks {
  /** The project changed; the caller stores it later (600 ms after the last change). */
  changed?(project: MontageProject): void;
  toast?(text: string): void;
  /** One action-log entry: kind "cmd", "undo" or "redo". */
  log?(kind: "cmd" | "undo" | "redo", name: string, detail?: Record<string, number>): void;
  /** A final commit put the first video clip of a known size into the composition; answers whether it asked. */
  formatCheck?(before: WorkingTimeline, after: WorkingTimeline): void;
  readOnly?: boolean;
}

export interface CommitOptions {
  history?: boolean;
  /** A step of a drag in progress. */
  live?: boolean;
  /** The change makes no undo step even with history on (a gesture that is taken back). */
  dropUndo?: boolean;
  /** A keyframe drag: commits carrying the open token share one undo step. */
  token?: string | null;
}

export interface EditSession {
  commit(timeline: WorkingTimeline, options?: CommitOptions): boolean;
  /** A change beyond the working timeline (precompose, decompose, composition operations) as one step; without history (opening a tab) no step. */
  commitProject(project: MontageProject, options?: { history?: boolean }): boolean;
  /** Pointer up, pointer cancel or window blur without a final commit. */
  endGesture(): void;
  /** A background result: the project and every undo and redo state mapped through `fn`, without a step. */
  amend(fn: (project: MontageProject) => MontageProject): boolean;
  undo(): boolean;
  redo(): boolean;
  project(): MontageProject;
  timeline(): WorkingTimeline;
  canUndo(): boolean;
  canRedo(): boolean;
  readOnly(): boolean;
}

/** Which log entry a step writes: clips added, clips removed, or a change. */
function stepEntry(before: Composition, after: Composition): { name: string; n?: number } {
  const had = new Set(before.clips.map((c) => c.id));
  const has = new Set(after.clips.map((c) => c.id));
  const added = after.clips.filter((c) => !had.has(c.id)).length;
  const removed = before.clips.filter((c) => !has.has(c.id)).length;
  if (added > 0 && removed === 0) return { name: "clip.add", n: added };
  if (removed > 0 && added === 0) return { name: "clip.delete", n: removed };
  return { name: "edit.change" };
}

export function createSession(initial: MontageProject, hooks: SessionHooks = {}): EditSession {
  let current = initial;
  const undoStack: MontageProject[] = [];
  let redoStack: MontageProject[] = [];
  // The project before the open gesture, and whether it makes no undo step.
  let gesture: { before: MontageProject; noStep: boolean } | null = null;
  let openToken: string | null = null;

  const push = (before: MontageProject, after: MontageProject) => {
    undoStack.push(before);
    if (undoStack.length > UNDO_LIMIT) undoStack.shift();
    redoStack = [];
    const entry = stepEntry(workingTimeline(before), workingTimeline(after));
    hooks.log?.("cmd", entry.name, entry.n !== undefined ? { n: entry.n } : undefined);
  };
  const set = (next: MontageProject) => {
    current = next;
    hooks.changed?.(next);
  };
  const refuse = () => {
    hooks.toast?.(editText("readonly"));
    return false;
  };
  const reportRemovals = (mattes: string[], transitions: number) => {
    if (mattes.length === 1) hooks.toast?.(editText("matte_one", mattes[0]!));
    else if (mattes.length > 1) hooks.toast?.(editText("matte_many", mattes.length));
    if (transitions === 1) hooks.toast?.(editText("transition_one"));
    else if (transitions > 1) hooks.toast?.(editText("transition_many", transitions));
  };

  const commit = (timeline: WorkingTimeline, options: CommitOptions = {}): boolean => {
    const { history = true, live = false, dropUndo = false, token = null } = options;
    if (hooks.readOnly) return refuse();
    if (live) {
      // The step is pushed by the gesture's final commit, against the state remembered here.
      if (!gesture) gesture = { before: current, noStep: !history };
      set(writeBack(current, pruneTransitions(timeline).tl));
      return true;
    }
    const base = gesture?.before ?? current;
    const beforeTl = workingTimeline(base);
    const norm = normalizeTimeline(beforeTl, timeline);
    const next = writeBack(current, norm.tl);
    reportRemovals(norm.mattes, norm.transitions);
    const continuesToken = token !== null && token === openToken;
    openToken = token;
    // A commit that changes nothing (a click on a clip's edge, a drag let go where it began) is no step:
    // the next undo would take back nothing and the user's real edit only on the second press.
    const changes = !sameValue(beforeTl, norm.tl);
    if (!dropUndo && history && !gesture?.noStep && !continuesToken && changes) push(base, next);
    gesture = null;
    set(next);
    if (history) hooks.formatCheck?.(beforeTl, norm.tl);
    return true;
  };

  const step = (from: MontageProject[], to: MontageProject[], kind: "undo" | "redo"): boolean => {
    if (hooks.readOnly) return refuse();
    const target = from.pop();
    if (!target) return false;
    to.push(current);
    gesture = null;
    openToken = null;
    set(target);
    hooks.log?.(kind, kind === "undo" ? "edit.undo" : "edit.redo");
    return true;
  };

  const commitProject = (next: MontageProject, options: { history?: boolean } = {}): boolean => {
    if (hooks.readOnly) return refuse();
    const tl = workingTimeline(next);
    const had = current.timelines.find((c) => c.id === tl.id);
    const norm = normalizeTimeline(had ? { ...had, sources: current.sources, bins: current.bins } : tl, tl);
    const out = writeBack(next, norm.tl);
    reportRemovals(norm.mattes, norm.transitions);
    gesture = null;
    openToken = null;
    if (options.history !== false) push(current, out);
    set(out);
    return true;
  };

  const amend = (fn: (project: MontageProject) => MontageProject): boolean => {
    if (hooks.readOnly) return false;
    for (const stack of [undoStack, redoStack]) stack.forEach((p, i) => (stack[i] = fn(p)));
    if (gesture) gesture = { ...gesture, before: fn(gesture.before) };
    const next = fn(current);
    if (next !== current) set(next);
    return true;
  };

  return {
    commit,
    commitProject,
    amend,
    endGesture: () => {
      if (gesture) commit(workingTimeline(current), { history: true });
    },
    undo: () => step(undoStack, redoStack, "undo"),
    redo: () => step(redoStack, undoStack, "redo"),
    project: () => current,
    timeline: () => workingTimeline(current),
    canUndo: () => undoStack.length > 0,
    canRedo: () => redoStack.length > 0,
    readOnly: () => hooks.readOnly === true,
  };
}
