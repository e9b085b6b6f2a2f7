// The composition-mode menu bar: the menus with their submenus, and the
// building rules that keep only registered commands, leave out empty
// submenus and menus, and drop separators with nothing to separate.
import { translate } from "../../core/texts";
import { aeCommand, aeCommandChecked, aeCommandEnabled, aeCommandReason, hotkeyLabel } from "../../frame";

/** A command id, optionally with a label of its own; "-" a separator; or a submenu. */
export type MenuSpec = string | { id: string; label: string } | { sub: string; items: MenuSpec[] };

export interface MenuDef {
  id: string;
  /** Text key of the title. */
  title: string;
  /** Menus that exist but have no button in the bar. */
  hidden?: true;
  items: MenuSpec[];
}

export type BuiltItem =
  | { kind: "command"; id: string; label: string; keys: string; checked: boolean; disabled: boolean; reason?: string }
  | { kind: "separator" }
  | { kind: "submenu"; label: string; items: BuiltItem[] };

export interface BuiltMenu {
  id: string;
  title: string;
  items: BuiltItem[];
}

const own = (id: string, key: string) => ({ id, label: `editor.ae.item.${key}` });
const sub = (key: string, items: MenuSpec[]) => ({ sub: `editor.ae.sub.${key}`, items });
const ids = (text: string) => text.split(" ").map((x) => (x === "-" ? x : `ae.${x}`));

export const MENUS: readonly MenuDef[] = [
  { id: "edit", title: "editor.ae.menu.edit", items: ids("undo redo - cut copy paste clear - duplicate splitLayer - selectAll deselectAll") },
  {
    id: "composition",
    title: "editor.ae.menu.composition",
    items: [...ids("newComp compSettings - addRenderQueue"), sub("saveFrame", [own("ae.saveFrame", "file")]), ...ids("- workToSel cacheWork cacheClear - precompose")],
  },
  {
    id: "layer",
    title: "editor.ae.menu.layer",
    items: [
      ...ids("openLayer openLayerSource -"),
      sub("new", [
        own("ae.newText", "text"),
        own("ae.newSolid", "solid"),
        own("ae.newNull", "null"),
        own("ae.newShape", "shape"),
        own("ae.newAdjust", "adjust"),
        "-",
        own("ae.newCounter", "counter"),
        own("ae.newTimecode", "timecode"),
        own("ae.newVideoGen", "videogen"),
        own("ae.newCtrl", "ctrl"),
      ]),
      "-",
      sub("mask", ids("newMask invertMask")),
      sub("markers", ids("addMarker")),
      sub("switches", ids("hideOthers showAllVideo - lockLayer unlockAll - layerCrisp layerQuality layerAdjust")),
      "-",
      sub("transform", ids("centerAnchor centerInView - fitToComp fitWidth fitHeight")),
      sub("time", ids("timeRemap timeReverse - freezeFrame")),
      "-",
      sub("blend", ids("blendNext blendPrev")),
      ...ids("- group ungroup syncAudio -"),
      sub("arrange", ids("bringFront bringForward sendBackward sendBack")),
    ],
  },
  { id: "effect", title: "editor.ae.menu.effect", items: ids("winEffectControls applyLastFx - removeAllFx fxBypass") },
  {
    id: "animation",
    title: "editor.ae.menu.animation",
    items: [...ids("applyLastPreset - keyInterp keyVelocity toggleHold"), sub("keyAssistant", ids("exprToKeys - easyEase easyEaseIn easyEaseOut")), ...ids("- addExpression - selectAllKeys - autoKey")],
  },
  { id: "file", title: "editor.ae.menu.file", hidden: true, items: ids("newProject openProject openManage - importFile - projectSettings") },
  { id: "view", title: "editor.ae.menu.view", hidden: true, items: ids("viewZoomIn viewZoomOut view100 viewFit - resFull resHalf resQuarter - toggleSafe toggleGrid toggleGuides rulers - snapshot showSnapshot layerControls") },
  {
    id: "window",
    title: "editor.ae.menu.window",
    hidden: true,
    items: ids("winProject winComposition winTimeline winProperties winEffectControls winAudio winEffects winInfo winPreview winAlign winCharacter winParagraph winRenderQueue winLayer winFootage - maximize - wsSave wsReset"),
  },
  { id: "help", title: "editor.ae.menu.help", hidden: true, items: ids("shortcuts") },
];

/** Drops separators at the start, at the end and next to another separator. */
export function tidySeparators(items: BuiltItem[]): BuiltItem[] {
  const out: BuiltItem[] = [];
  for (const item of items) {
    if (item.kind === "separator" && (out.length === 0 || out[out.length - 1]!.kind === "separator")) continue;
    out.push(item);
  }
  while (out.length && out[out.length - 1]!.kind === "separator") out.pop();
  return out;
}

export interface MenuEnv {
  registered(id: string): boolean;
  enabled(id: string): boolean;
  checked(id: string): boolean;
  /** Why a disabled command is; empty when it does not say. */
  reason?(id: string): string;
  keys(id: string): string;
  text(key: string): string;
}

export const registryEnv: MenuEnv = {
  registered: (id) => aeCommand(id) !== undefined,
  enabled: aeCommandEnabled,
  checked: aeCommandChecked,
  reason: aeCommandReason,
  keys: (id) => hotkeyLabel(id),
  text: (key) => translate(key),
};

function buildItems(entries: readonly MenuSpec[], env: MenuEnv): BuiltItem[] {
  const out: BuiltItem[] = [];
  for (const entry of entries) {
    if (entry === "-") out.push({ kind: "separator" });
    else if (typeof entry === "object" && "sub" in entry) {
      const items = buildItems(entry.items, env);
      if (items.length) out.push({ kind: "submenu", label: env.text(entry.sub), items });
    } else {
      const id = typeof entry === "string" ? entry : entry.id;
      if (!env.registered(id)) continue;
      const label = env.text(typeof entry === "string" ? `hk.${id}` : entry.label);
      const disabled = !env.enabled(id);
      const reason = disabled ? env.reason?.(id) : "";
      out.push({ kind: "command", id, label, keys: env.keys(id), checked: env.checked(id), disabled, ...(reason ? { reason } : {}) });
    }
  }
  return tidySeparators(out);
}

/** The menus as they show now; a menu with nothing left is not among them. */
export function buildMenus(env: MenuEnv = registryEnv, menus: readonly MenuDef[] = MENUS): BuiltMenu[] {
  return menus.flatMap((m) => {
    const items = buildItems(m.items, env);
    return items.length ? [{ id: m.id, title: env.text(m.title), items }] : [];
  });
}
