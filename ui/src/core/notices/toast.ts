// The short area toast at the top right. Raised through a window event so
// that the area showing it and the code raising it need not know each other.

import { pageLeft } from "../pageLeft";

export const TOAST_EVENT = "qn-toast";

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface ToastDetail {
  msg: string;
  action?: ToastAction | null;
  big?: boolean;
  /** How long it stays, for messages that keep their own time (reminders, the pomodoro). */
  ms?: number;
}

export interface Toast {
  msg: string;
  big: boolean;
  action: ToastAction | null;
  id: number;
  ms?: number;
}

export const TOAST_MS = 2800;
export const TOAST_ACTION_MS = 6000;
export const TOAST_BIG_MS = 4200;

// A delayed notice can fire after its page is gone (a test's window torn
// down, or a reload: the window is then the new page's).
function raise(detail: ToastDetail): void {
  if (typeof window === "undefined" || pageLeft()) return;
  window.dispatchEvent(new CustomEvent<ToastDetail>(TOAST_EVENT, { detail }));
}

export function toast(message: string, action?: ToastAction | null): void {
  raise({ msg: message, action: action ?? null });
}

/** A plain toast that keeps its own time (the due alerts). */
export function timedToast(message: string, ms: number): void {
  raise({ msg: message, ms });
}

/** A big toast is the area's own confirmation: bold, quiet, a little longer. */
export function bigToast(message: string, ms?: number): void {
  raise({ msg: message, big: true, ...(ms !== undefined ? { ms } : {}) });
}

let lastId = 0;

/** The toast an event asks for, or null when it carries no message. */
export function toastFromEvent(event: Event): Toast | null {
  const detail = (event as CustomEvent<unknown>).detail as Partial<ToastDetail> | null | undefined;
  if (!detail || typeof detail.msg !== "string" || detail.msg.trim() === "") return null;
  const action =
    detail.action && typeof detail.action.label === "string" && typeof detail.action.run === "function"
      ? { label: detail.action.label, run: detail.action.run }
      : null;
  lastId += 1;
  const ms = typeof detail.ms === "number" && Number.isFinite(detail.ms) && detail.ms > 0 ? detail.ms : undefined;
  return { msg: detail.msg, big: detail.big === true, action, id: lastId, ...(ms ? { ms } : {}) };
}

export function toastLifetime(item: Pick<Toast, "big" | "action" | "ms">): number {
  if (item.ms) return item.ms;
  if (item.big) return TOAST_BIG_MS;
  return item.action ? TOAST_ACTION_MS : TOAST_MS;
}
