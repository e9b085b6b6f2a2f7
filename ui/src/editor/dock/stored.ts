// The dock's stored state: layouts pruned to the mode's catalogue, the timeline
// mode's saved layouts and the composition mode's workspaces.
import { isRec, type Rec } from "../../core/model/types";

export const DOCK_VERSION = 2;
export const PRESETS_MAX = 24;

interface Node {
  type: "leaf" | "branch";
  data: unknown;
  size?: number | undefined;
  visible?: boolean;
}

const isNode = (v: unknown): v is Node => isRec(v) && (v.type === "leaf" || v.type === "branch");

/** What a node leaves in its parent's place: nothing, itself, or a collapsed branch's children. */
function pruneNode(node: Node, known: (id: string) => boolean): Node[] {
  if (node.type === "leaf") {
    const data = isRec(node.data) ? node.data : {};
    const views = (Array.isArray(data.views) ? data.views : []).filter((v): v is string => typeof v === "string" && known(v));
    if (!views.length) return [];
    const activeView = views.includes(data.activeView as string) ? data.activeView : views[0];
    return [{ ...node, data: { ...data, views, activeView } }];
  }
  const kids = (Array.isArray(node.data) ? node.data : []).filter(isNode).flatMap((c) => pruneNode(c, known));
  if (!kids.length) return [];
  if (kids.length > 1) return [{ ...node, data: kids }];
  const only = kids[0]!;
  // A lone leaf takes the branch's place; a lone branch runs the parent's way, so its children join the parent.
  return only.type === "leaf" ? [{ ...only, size: node.size ?? only.size }] : (only.data as Node[]);
}

const flip = (o: unknown): string => (o === "HORIZONTAL" ? "VERTICAL" : "HORIZONTAL");

/** The layout with only the known panels, or null when none is left. */
export function pruneLayout(layout: unknown, known: readonly string[]): Rec | null {
  if (!isRec(layout) || !isRec(layout.grid) || !isNode(layout.grid.root)) return null;
  const panels = isRec(layout.panels) ? layout.panels : {};
  const has = (id: string) => known.includes(id) && isRec(panels[id]);
  const grid = layout.grid;
  const root = layout.grid.root as Node;
  let kids = root.type === "leaf" ? pruneNode(root, has) : (Array.isArray(root.data) ? root.data : []).filter(isNode).flatMap((c) => pruneNode(c, has));
  if (!kids.length) return null;
  let orientation = grid.orientation;
  if (kids.length === 1 && kids[0]!.type === "branch") {
    kids = kids[0]!.data as Node[];
    orientation = flip(orientation);
  }
  const kept = Object.fromEntries(Object.entries(panels).filter(([id]) => has(id)));
  const out: Rec = { ...layout, grid: { ...grid, orientation, root: { type: "branch", data: kids, size: root.size } }, panels: kept };
  delete out.floatingGroups;
  delete out.popoutGroups;
  if (typeof out.activeGroup === "string" && !groupIds(out).includes(out.activeGroup)) delete out.activeGroup;
  return out;
}

function groupIds(layout: Rec): string[] {
  const out: string[] = [];
  const walk = (n: Node) => {
    if (n.type === "leaf") {
      if (isRec(n.data) && typeof n.data.id === "string") out.push(n.data.id);
    } else for (const c of n.data as Node[]) walk(c);
  };
  walk((layout.grid as Rec).root as Node);
  return out;
}

/** Every panel id a layout shows. */
export function layoutPanels(layout: Rec | null): string[] {
  return layout && isRec(layout.panels) ? Object.keys(layout.panels) : [];
}

/** A stored layout of another version, or one still holding the retired "pool", is not used. */
export function storedCutLayout(dock: Rec, known: readonly string[]): Rec | null {
  if (dock.ver !== DOCK_VERSION || !isRec(dock.layout) || layoutPanels(dock.layout).includes("pool")) return null;
  return pruneLayout(dock.layout, known);
}

export interface Preset {
  id: string;
  name: string;
  layout: Rec | null;
}

export const presetsOf = (dock: Rec): Preset[] => (Array.isArray(dock.presets) ? (dock.presets as Preset[]) : []);

const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

export function newPresetId(random: () => number = Math.random): string {
  let id = "dp";
  for (let i = 0; i < 8; i++) id += BASE36[Math.floor(random() * 36) % 36];
  return id;
}

/** The preset list with `layout` saved under `name`: an equal name is replaced, the newest 24 are kept, newest last. */
export function savePreset(presets: readonly Preset[], name: string, layout: Rec, id: string): { presets: Preset[]; id: string } {
  const same = presets.find((p) => p.name === name);
  const saved: Preset = { id: same?.id ?? id, name, layout };
  const next = [...presets.filter((p) => p !== same), saved].slice(-PRESETS_MAX);
  return { presets: next, id: saved.id };
}

/** `base` when free, else "{base} {n}" with the smallest free n from 2 to 499. */
export function freeName(base: string, taken: readonly string[]): string {
  if (!taken.includes(base)) return base;
  for (let n = 2; n <= 499; n++) if (!taken.includes(`${base} ${n}`)) return `${base} ${n}`;
  return base;
}
