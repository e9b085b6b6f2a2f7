// The root's key for the cheat sheet: in a text field only an F-key or a
// chord with Ctrl, Cmd or Alt counts, so typing a backquote stays typing.
import { hotkeyMatches, isEditableTarget, type KeyLike } from "../hotkeys";

// The manage area has no view of its own yet that could take the key, so the
// root answers it there too.
const ROOT_AREAS = new Set(["manage", "notes", "edit", "three"]);

/** Any part of the interface opens the cheat sheet with this window event. */
export const OPEN_CHEATS_EVENT = "qn-open-cheats";

/** `manage.quickAdd` opens quick add while the manage area is in front and no other dialog is open. */
export function opensQuickAdd(e: KeyLike, area: string, dialogOpen: boolean): boolean {
  return area === "manage" && !dialogOpen && hotkeyMatches(e, "manage.quickAdd");
}

export function shouldToggleCheats(e: KeyLike & { target?: EventTarget | null }, area: string): boolean {
  if (!ROOT_AREAS.has(area)) return false;
  if (!hotkeyMatches(e, "global.cheats")) return false;
  const inField = isEditableTarget(e.target ?? null);
  if (!inField) return true;
  return /^F\d{1,2}$/.test(e.code) || e.ctrlKey || e.metaKey || e.altKey;
}
