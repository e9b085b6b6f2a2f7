// The root's key for the cheat sheet: in a text field only an F-key or a
// chord with Ctrl, Cmd or Alt counts, so typing a backquote stays typing.
import { actionsOfArea, hotkeyBindings, hotkeyMatches, isEditableTarget, parseCombo, type HotkeyArea, type KeyLike } from "../../core/hotkeys";

// The manage area has no view of its own yet that could take the key, so the
// root answers it there too.
const ROOT_AREAS = new Set(["manage", "notes", "edit", "three"]);

/** Any part of the interface opens the cheat sheet with this window event. */
export const OPEN_CHEATS_EVENT = "qn-open-cheats";

// The key tables of the areas that may bind the chord for themselves: there
// the area's own action (the editor's search, the canvas's generation menu) wins.
const OWN_TABLES: Readonly<Record<string, readonly HotkeyArea[]>> = {
  manage: ["manage"],
  notes: ["notes"],
  canvas: ["canvas"],
  edit: ["edit", "ae"],
  review: ["review"],
};

function areaTakes(e: KeyLike, area: string): boolean {
  return (OWN_TABLES[area] ?? []).some((table) => actionsOfArea(table).some((a) => a.id !== "manage.quickAdd" && hotkeyMatches(e, a.id)));
}

/** Whether one of quick add's keys reaches it in the area: the cheat sheet names it only there. */
export function quickAddKeyFreeIn(area: string): boolean {
  return hotkeyBindings("manage.quickAdd").some((combo) => {
    const p = parseCombo(combo);
    return p.code !== "" && !areaTakes({ code: p.code, ctrlKey: p.mod, metaKey: false, shiftKey: p.shift, altKey: p.alt }, area);
  });
}

/**
 * `manage.quickAdd` opens quick add in every area whose own keys leave the
 * chord free, while no other dialog is open and the focus is not in a text field.
 */
export function opensQuickAdd(e: KeyLike & { target?: EventTarget | null }, area: string, dialogOpen: boolean): boolean {
  if (dialogOpen || !hotkeyMatches(e, "manage.quickAdd") || isEditableTarget(e.target ?? null)) return false;
  return !areaTakes(e, area);
}

export function shouldToggleCheats(e: KeyLike & { target?: EventTarget | null }, area: string): boolean {
  if (!ROOT_AREAS.has(area)) return false;
  if (!hotkeyMatches(e, "global.cheats")) return false;
  const inField = isEditableTarget(e.target ?? null);
  if (!inField) return true;
  return /^F\d{1,2}$/.test(e.code) || e.ctrlKey || e.metaKey || e.altKey;
}
