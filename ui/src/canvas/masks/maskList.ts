// Edits of an item's stored mask list, as the inspector makes them: each
// returns the new list and keeps the fields it does not touch.
import { clamp } from "../model/readers";
import { MASK_MODES, type ItemMask, type MaskMode } from "../model/types";
import { cvText } from "../texts";

export const FEATHER_MAX = 800;
export const EXPAND_MAX = 400;
export const ROUND_MAX = 800;

export interface MaskPatch {
  mode?: MaskMode;
  feather?: number;
  expand?: number;
  round?: number;
  on?: boolean;
}

const entry = (raw: unknown): Record<string, unknown> => (raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {});
const tenths = (v: number) => Math.round(v * 10) / 10;

/** An open outline combines with nothing, so only "none" is offered to it. */
export const modeAllowed = (m: Pick<ItemMask, "open">, mode: MaskMode): boolean => mode === "none" || m.open !== true;

/** The patch as the list stores it: values in their ranges, a mode the outline allows. */
function boundedPatch(raw: Record<string, unknown>, patch: MaskPatch): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (patch.mode !== undefined && MASK_MODES.includes(patch.mode) && modeAllowed({ ...(raw.open === true ? { open: true as const } : {}) }, patch.mode)) out.mode = patch.mode;
  if (patch.feather !== undefined && Number.isFinite(patch.feather)) out.feather = tenths(clamp(patch.feather, 0, FEATHER_MAX));
  if (patch.expand !== undefined && Number.isFinite(patch.expand)) out.expand = clamp(patch.expand, -EXPAND_MAX, EXPAND_MAX);
  if (patch.round !== undefined && Number.isFinite(patch.round)) out.round = clamp(patch.round, 0, ROUND_MAX);
  if (patch.on !== undefined) out.on = patch.on;
  return out;
}

/** The list with one mask changed; the same list when nothing in the patch applies. */
export function patchMask(list: readonly unknown[], index: number, patch: MaskPatch): readonly unknown[] {
  const raw = entry(list[index]);
  const change = boundedPatch(raw, patch);
  if (index < 0 || index >= list.length || Object.keys(change).length === 0) return list;
  return list.map((m, i) => (i === index ? { ...raw, ...change } : m));
}

/** The list with a mask renamed; an empty name gives it back its default one. */
export function renameMask(list: readonly unknown[], index: number, name: string): unknown[] {
  const trimmed = name.trim();
  return list.map((m, i) => {
    if (i !== index) return m;
    const { name: _old, ...rest } = entry(m);
    return trimmed ? { ...rest, name: trimmed } : rest;
  });
}

export const removeMask = (list: readonly unknown[], index: number): unknown[] => list.filter((_, i) => i !== index);

/** The list with the mask at `from` taking the place of the one at `to`. */
export function moveMask(list: readonly unknown[], from: number, to: number): readonly unknown[] {
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return list;
  const rest = list.filter((_, i) => i !== from);
  rest.splice(to, 0, list[from]);
  return rest;
}

export const modeLabel = (mode: MaskMode): string => cvText(`insp.mask_mode_${mode}`);

/** The row's short summary: the rounded feather when feathered, otherwise the mode. */
export const maskSummary = (m: Pick<ItemMask, "feather" | "mode">): string => (m.feather > 0 ? `${cvText("insp.mask_feathered")} ${Math.round(m.feather)}` : modeLabel(m.mode));
