// The manage area's keys, decided apart from the screen: a key event and
// what the area shows in, the action to run (or none) out.
import { hotkeyMatches, type HotkeyOverrides, type KeyLike, currentHotkeyOverrides } from "../frame";

export { isEditableTarget } from "../frame";

export type KeyAction =
  | { kind: "viewPalette" }
  | { kind: "undo" }
  | { kind: "view"; id: string }
  | { kind: "select"; id: string | null }
  | { kind: "duplicate" | "done" | "open" | "timeLog" | "delete"; id: string };

export interface KeyContext {
  /** A window, dialog or menu of the area is open. */
  open: boolean;
  /** The ids of the visible views in their stored order. */
  visibleViews: readonly string[];
  visibleIds: readonly string[];
  selectedId: string | null;
  overrides?: HotkeyOverrides;
  /** Views not built yet are left out of the digits. */
  viewExists?: (id: string) => boolean;
}

const TASK_KEYS = ["manage.done", "manage.open", "manage.timeLog", "manage.delete"] as const;
const TASK_ACTION = { "manage.done": "done", "manage.open": "open", "manage.timeLog": "timeLog", "manage.delete": "delete" } as const;

/** "graph" first, then the visible views: what the digits 1 to 8 reach. */
export const digitViews = (visibleViews: readonly string[]): string[] => ["graph", ...visibleViews.filter((v) => v !== "graph")];

function arrow(e: KeyLike, ids: readonly string[], selected: string | null): KeyAction | null {
  if (ids.length === 0) return null;
  const at = selected === null ? -1 : ids.indexOf(selected);
  if (e.code === "ArrowDown") return { kind: "select", id: ids[at < 0 ? 0 : Math.min(at + 1, ids.length - 1)]! };
  return { kind: "select", id: ids[at < 0 ? ids.length - 1 : Math.max(at - 1, 0)]! };
}

export function manageKey(e: KeyLike, ctx: KeyContext): KeyAction | null {
  if (ctx.open) return null;
  const o = ctx.overrides ?? currentHotkeyOverrides();
  const is = (id: string) => hotkeyMatches(e, id, o);
  if (is("manage.viewPalette")) return { kind: "viewPalette" };
  if (is("manage.duplicate")) return ctx.selectedId ? { kind: "duplicate", id: ctx.selectedId } : null;
  if (is("manage.undo")) return { kind: "undo" };
  const taskKey = TASK_KEYS.find(is);
  if ((e.ctrlKey || e.metaKey || e.altKey) && !taskKey) return null;
  const key = e.key ?? "";
  if (/^[1-8]$/.test(key)) {
    const id = digitViews(ctx.visibleViews).filter(ctx.viewExists ?? (() => true))[Number(key) - 1];
    return id ? { kind: "view", id } : null;
  }
  if (e.code === "ArrowDown" || e.code === "ArrowUp") return arrow(e, ctx.visibleIds, ctx.selectedId);
  if (!ctx.selectedId) return null;
  if (taskKey) return { kind: TASK_ACTION[taskKey], id: ctx.selectedId };
  if (e.code === "Escape") return { kind: "select", id: null };
  return null;
}
