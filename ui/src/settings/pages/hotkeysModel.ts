// What the key-settings page computes over the key table: the list a capture
// produces, the search, the red-dot counts and the clash question.
import { t } from "../../core/texts";
import {
  AREA_TITLE_KEYS,
  actionLabelKey,
  actionsOfArea,
  formatCombo,
  hotkeyAction,
  hotkeyBindings,
  hotkeyClashes,
  sameCombo,
  setHotkeyBindings,
  type Combo,
  type HotkeyAction,
  type HotkeyArea,
  type HotkeyOverrides,
} from "../../frame";

/** The action's keys with `combo` put at `pos` (appended past the end), repeats dropped keeping the first. */
export function capturedList(id: string, pos: number, combo: Combo, overrides: HotkeyOverrides): Combo[] {
  const list = [...hotkeyBindings(id, overrides)];
  if (pos < list.length) list[pos] = combo;
  else list.push(combo);
  return list.filter((c, i) => list.findIndex((d) => sameCombo(c, d)) === i);
}

/** The combinations as the row shows them: the fixed text, or each effective key. */
export function shownKeys(action: HotkeyAction, overrides: HotkeyOverrides, mac: boolean): string[] {
  if (action.fixed && action.labelKeys !== undefined) return [action.labelKeys];
  return hotkeyBindings(action.id, overrides).map((c) => formatCombo(c, mac));
}

export function matchesSearch(action: HotkeyAction, query: string, overrides: HotkeyOverrides, mac: boolean): boolean {
  const q = query.trim().toLowerCase();
  if (q === "") return true;
  if (t(actionLabelKey(action.id)).toLowerCase().includes(q)) return true;
  return shownKeys(action, overrides, mac).some((k) => k.toLowerCase().includes(q));
}

/** Changeable actions of the area left without a key. */
export function unboundCount(area: HotkeyArea, overrides: HotkeyOverrides): number {
  return actionsOfArea(area).filter((x) => !x.fixed && hotkeyBindings(x.id, overrides).length === 0).length;
}

export interface ClashQuestion {
  title: string;
  message: string;
  confirmLabel: string;
}

export function clashQuestion(combo: Combo, clashing: readonly string[], mac: boolean): ClashQuestion {
  const actions = clashing.map(hotkeyAction).filter((x): x is HotkeyAction => x !== undefined);
  const name = actions.map((x) => t(actionLabelKey(x.id))).join("», «");
  const area = actions.map((x) => t(AREA_TITLE_KEYS[x.area])).join(", ");
  return {
    title: t("hk.taken.title"),
    message: t("hk.taken.body", { combo: formatCombo(combo, mac), name, area }),
    confirmLabel: t("hk.taken.ok"),
  };
}

/**
 * New overrides after a captured press, or null when the user declines
 * taking a key from another action.
 */
export async function assignCaptured(
  overrides: HotkeyOverrides,
  id: string,
  pos: number,
  combo: Combo,
  ask: (q: ClashQuestion) => Promise<boolean>,
  mac: boolean,
): Promise<HotkeyOverrides | null> {
  const list = capturedList(id, pos, combo, overrides);
  const clashing = hotkeyClashes(id, combo, overrides);
  if (clashing.length === 0) return setHotkeyBindings(overrides, id, list);
  if (!(await ask(clashQuestion(combo, clashing, mac)))) return null;
  return setHotkeyBindings(overrides, id, list, clashing, combo);
}
