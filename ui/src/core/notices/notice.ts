// The one global notice at the bottom of the window. Module-level so that
// any code, React or not, can raise it; a new notice replaces the current one.
import { pageLeft } from "../pageLeft";

export type NoticeKind = "warn" | "ok";

export interface NoticeAction {
  label: string;
  run: () => void;
  /** A fading action lets the notice go on its own after a longer while. */
  fade?: boolean;
}

export interface Notice {
  text: string;
  kind: NoticeKind;
  action: { label: string; run: () => void; fade: boolean } | null;
  at: number;
  id: number;
}

export const NOTICE_MS = 9000;
export const NOTICE_ACTION_EXTRA_MS = 6000;

type Listener = (notice: Notice | null) => void;

let current: Notice | null = null;
let lastId = 0;
const listeners = new Set<Listener>();

function publish(next: Notice | null): void {
  current = next;
  for (const listener of [...listeners]) {
    try {
      listener(next);
    } catch {
      // One broken subscriber must not keep the others uninformed.
    }
  }
}

/** Shows the global notice; an empty text is ignored, any kind but "ok" is a warning. A page that was left shows nothing. */
export function notify(text: unknown, kind: string = "warn", action?: Partial<NoticeAction> | null): void {
  if (pageLeft()) return;
  const trimmed = typeof text === "string" ? text.trim() : "";
  if (trimmed === "") return;
  const withAction =
    action && typeof action.label === "string" && action.label !== "" && typeof action.run === "function"
      ? { label: action.label, run: action.run, fade: action.fade === true }
      : null;
  lastId += 1;
  publish({ text: trimmed, kind: kind === "ok" ? "ok" : "warn", action: withAction, at: Date.now(), id: lastId });
}

export function dismissNotice(): void {
  if (current !== null) publish(null);
}

export function currentNotice(): Notice | null {
  return current;
}

export function subscribeNotice(listener: unknown): () => void {
  if (typeof listener !== "function") return () => {};
  const fn = listener as Listener;
  listeners.add(fn);
  return () => {
    listeners.delete(fn);
  };
}

/** How long a notice stays on its own; null while it waits for a click. */
export function noticeLifetime(notice: Pick<Notice, "action">): number | null {
  if (!notice.action) return NOTICE_MS;
  return notice.action.fade ? NOTICE_MS + NOTICE_ACTION_EXTRA_MS : null;
}
