// The root's key for the cheat sheet: in a text field only an F-key or a
// chord with Ctrl, Cmd or Alt counts, so typing a backquote stays typing.
import { hotkeyMatches, isEditableTarget, type KeyLike } from "../hotkeys";

const ROOT_AREAS = new Set(["notes", "edit", "three"]);

export function shouldToggleCheats(e: KeyLike & { target?: EventTarget | null }, area: string): boolean {
  if (!ROOT_AREAS.has(area)) return false;
  if (!hotkeyMatches(e, "global.cheats")) return false;
  const inField = isEditableTarget(e.target ?? null);
  if (!inField) return true;
  return /^F\d{1,2}$/.test(e.code) || e.ctrlKey || e.metaKey || e.altKey;
}
