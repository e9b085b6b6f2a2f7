// Effective keys of an action: the user's rebinding (settings.hotkeys in the
// main document) when there is one and the action may be rebound, else its
// defaults. Also clashes, rebinding, the two ready-made schemes and hints.
import { t } from "../texts";
import { type Combo, type KeyLike, comboMatches, formatCombo, isMac, sameCombo } from "./combo";
import { type HotkeyAction, hotkeyAction, HOTKEY_ACTIONS } from "./table";

export type HotkeyOverrides = Readonly<Record<string, readonly Combo[]>>;

let current: HotkeyOverrides = {};

/** Takes `settings.hotkeys` as stored; anything but an object means no overrides. */
export function normalizeHotkeyOverrides(value: unknown): HotkeyOverrides {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
  const out: Record<string, Combo[]> = {};
  for (const [id, list] of Object.entries(value as Record<string, unknown>)) {
    if (!Array.isArray(list)) continue;
    out[id] = list.filter((c): c is string => typeof c === "string" && c.trim() !== "");
  }
  return out;
}

/** Called whenever the root renders with the document's settings. */
export function setHotkeyOverrides(value: unknown): void {
  current = normalizeHotkeyOverrides(value);
}

export function currentHotkeyOverrides(): HotkeyOverrides {
  return current;
}

function ownList(overrides: HotkeyOverrides, id: string): readonly Combo[] | undefined {
  return Object.hasOwn(overrides, id) && Array.isArray(overrides[id]) ? overrides[id] : undefined;
}

function effective(action: HotkeyAction, overrides: HotkeyOverrides): readonly Combo[] {
  if (action.fixed) return action.keys;
  return ownList(overrides, action.id) ?? action.keys;
}

export function hotkeyBindings(id: string, overrides: HotkeyOverrides = current): readonly Combo[] {
  const action = hotkeyAction(id);
  return action ? effective(action, overrides) : [];
}

export function hotkeyMatches(e: KeyLike, id: string, overrides: HotkeyOverrides = current): boolean {
  return hotkeyBindings(id, overrides).some((c) => comboMatches(e, c));
}

export function hotkeyLabel(id: string, mac: boolean = isMac(), overrides: HotkeyOverrides = current): string {
  const first = hotkeyBindings(id, overrides)[0];
  return first === undefined ? "" : formatCombo(first, mac);
}

export function isOverridden(id: string, overrides: HotkeyOverrides = current): boolean {
  const action = hotkeyAction(id);
  return action !== undefined && !action.fixed && ownList(overrides, id) !== undefined;
}

// The editor's alternative layout never competes with the global keys;
// every other area does, because global keys work everywhere.
function areasClash(x: HotkeyAction, y: HotkeyAction): boolean {
  if (x.area === y.area) return true;
  if (x.area === "ae" || y.area === "ae") return false;
  return x.area === "global" || y.area === "global";
}

export function hotkeyClashes(id: string, combo: Combo, overrides: HotkeyOverrides = current): string[] {
  const self = hotkeyAction(id);
  if (!self) return [];
  return HOTKEY_ACTIONS.filter(
    (other) =>
      other.id !== self.id &&
      !other.fixed &&
      areasClash(self, other) &&
      !(self.share !== undefined && other.share === self.share) &&
      effective(other, overrides).some((c) => sameCombo(c, combo)),
  ).map((other) => other.id);
}

function sameList(a: readonly Combo[], b: readonly Combo[]): boolean {
  return a.length === b.length && a.every((c, i) => sameCombo(c, b[i] ?? ""));
}

function store(out: Record<string, readonly Combo[]>, action: HotkeyAction, list: readonly Combo[]): void {
  if (sameList(list, action.keys)) delete out[action.id];
  else out[action.id] = [...list];
}

/**
 * New overrides with `list` for `id`; every clashing action loses the taken
 * combination (the one given, else the last of the list). A list equal to
 * the defaults removes the override instead of storing a copy.
 */
export function setHotkeyBindings(
  overrides: HotkeyOverrides,
  id: string,
  list: readonly Combo[],
  clashing: readonly string[] = [],
  taken?: Combo,
): HotkeyOverrides {
  const out: Record<string, readonly Combo[]> = { ...overrides };
  const action = hotkeyAction(id);
  if (!action || action.fixed) return out;
  const clean = list.filter((c) => typeof c === "string" && c.trim() !== "");
  store(out, action, clean);
  const combo = taken ?? clean[clean.length - 1];
  if (combo === undefined) return out;
  for (const otherId of clashing) {
    const other = hotkeyAction(otherId);
    if (!other || other.fixed || other.id === id) continue;
    store(out, other, effective(other, out).filter((c) => !sameCombo(c, combo)));
  }
  return out;
}

export function resetHotkeyBinding(overrides: HotkeyOverrides, id: string): HotkeyOverrides {
  const out: Record<string, readonly Combo[]> = { ...overrides };
  delete out[id];
  return out;
}

// Ready-made schemes: the defaults mimic one program, the table another.
type Scheme = Readonly<Record<string, readonly Combo[]>>;

export const CANVAS_BLENDER: Scheme = {
  "canvas.hand": ["KeyA"],
  "canvas.rotate": ["KeyR"],
  "canvas.scale": ["KeyS"],
  "canvas.grab": ["KeyG"],
  "canvas.notes": [],
  "canvas.genMenu": ["Tab", "Shift+KeyA", "Mod+Space"],
  "canvas.panels": ["Mod+Backslash"],
};

export const EDIT_PREMIERE: Scheme = {
  "edit.select": ["KeyV"],
  "edit.blade": ["KeyC"],
  "edit.trimTool": ["KeyB"],
  "edit.snap": ["KeyS"],
  "edit.shapes": ["KeyQ"],
  "edit.insert": ["Comma"],
  "edit.overwrite": ["Period"],
  "edit.tlFit": ["Backslash"],
  "edit.selectForward": ["KeyA"],
  "edit.split": ["Mod+Shift+KeyD"],
  "edit.cache": ["Mod+KeyB"],
  "edit.smooth": ["F9"],
};

function schemeOf<N extends string>(scheme: Scheme, alt: N, base: string, overrides: HotkeyOverrides): N | string {
  const ids = Object.keys(scheme);
  if (ids.every((id) => sameList(hotkeyBindings(id, overrides), scheme[id] ?? []))) return alt;
  if (ids.every((id) => !isOverridden(id, overrides))) return base;
  return "custom";
}

function applyScheme(scheme: Scheme, useIt: boolean, overrides: HotkeyOverrides): HotkeyOverrides {
  const out: Record<string, readonly Combo[]> = { ...overrides };
  for (const [id, list] of Object.entries(scheme)) {
    delete out[id];
    if (useIt) out[id] = [...list];
  }
  return out;
}

export type CanvasScheme = "figma" | "blender" | "custom";
export type EditScheme = "davinci" | "premiere" | "custom";

export function canvasKeyScheme(overrides: HotkeyOverrides = current): CanvasScheme {
  return schemeOf(CANVAS_BLENDER, "blender", "figma", overrides) as CanvasScheme;
}

export function applyCanvasKeyScheme(scheme: "figma" | "blender", overrides: HotkeyOverrides = current): HotkeyOverrides {
  return applyScheme(CANVAS_BLENDER, scheme === "blender", overrides);
}

export function editKeyScheme(overrides: HotkeyOverrides = current): EditScheme {
  return schemeOf(EDIT_PREMIERE, "premiere", "davinci", overrides) as EditScheme;
}

export function applyEditKeyScheme(scheme: "davinci" | "premiere", overrides: HotkeyOverrides = current): HotkeyOverrides {
  return applyScheme(EDIT_PREMIERE, scheme === "premiere", overrides);
}

/**
 * A tooltip text that names keys: as written while the user has rebound
 * none of the actions, else their current keys.
 */
export function hotkeyHint(
  text: string,
  ids: readonly string[],
  mac: boolean = isMac(),
  overrides: HotkeyOverrides = current,
): string {
  if (!ids.some((id) => isOverridden(id, overrides))) return mac ? text.replace(/\bCtrl\b/g, "Cmd") : text;
  return ids
    .map((id) => {
      const list = hotkeyBindings(id, overrides);
      return list.length === 0 ? t("hk.none") : list.map((c) => formatCombo(c, mac)).join(" / ");
    })
    .join(" / ");
}
