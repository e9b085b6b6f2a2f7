// Building, showing and hiding the dock's panels through the dock library's
// api: the timeline mode's default layout and the composition mode's workspaces.
import type { DockviewApi, DockviewGroupPanel, IDockviewPanel } from "dockview-react";
import { translate } from "../../core/texts";
import { aeColumnOf, CUT_PANELS, INSPECTOR_SLOTS, panelTitleKey, type DockMode } from "./catalogue";
import { cutSizes, cutWidthOf, type Area } from "./sizes";
import { panelFloor, rightFullHeight, rightHeights, type Group, type Workspace } from "./workspaces";

type Position = NonNullable<Parameters<DockviewApi["addPanel"]>[0]["position"]>;

export function addDockPanel(api: DockviewApi, mode: DockMode, id: string, position?: Position): IDockviewPanel {
  const floor = mode === "fx" && aeColumnOf(id) === "right" ? { minimumHeight: panelFloor(id) } : {};
  return api.addPanel({ id, component: id, tabComponent: "tab", title: translate(panelTitleKey(mode, id)), ...floor, ...(position ? { position } : {}) });
}

const width = (g: DockviewGroupPanel | undefined, w: number) => g?.api.setSize({ width: w });
const height = (g: DockviewGroupPanel | undefined, h: number) => g?.api.setSize({ height: h });

export function buildCut(api: DockviewApi, area: Area): void {
  api.clear();
  const s = cutSizes(area);
  const media = addDockPanel(api, "cut", "media");
  const player = addDockPanel(api, "cut", "player", { referencePanel: media, direction: "right" });
  const inspector = addDockPanel(api, "cut", "inspector", { referencePanel: player, direction: "right" });
  const timeline = addDockPanel(api, "cut", "timeline", { direction: "below" });
  height(timeline.group, s.timelineH);
  width(media.group, s.sideW);
  width(inspector.group, s.inspectorW);
  player.api.setActive();
}

/** Adds a column's groups stacked top to bottom beside `ref`, later panels of a group as tabs; returns the groups. */
function addColumn(api: DockviewApi, groups: readonly Group[], ref: DockviewGroupPanel | null, direction: "left" | "right" | "below"): DockviewGroupPanel[] {
  const made: DockviewGroupPanel[] = [];
  for (const [i, group] of groups.entries()) {
    const prev = made[i - 1];
    // Bottom groups sit side by side below the whole; a side column's groups stack.
    const place: Position | undefined = prev
      ? { referenceGroup: prev, direction: direction === "below" ? "right" : "below" }
      : !ref
        ? direction === "right"
          ? { direction: "right" }
          : undefined
        : direction === "below"
          ? { direction: "below" }
          : { referenceGroup: ref, direction };
    const first = addDockPanel(api, "fx", group[0]!, place);
    for (const id of group.slice(1)) addDockPanel(api, "fx", id, { referenceGroup: first.group, direction: "within" });
    made.push(first.group);
  }
  return made;
}

export function buildWorkspace(api: DockviewApi, ws: Workspace, area: Area): void {
  api.clear();
  const full = rightFullHeight(ws, area);
  const main = addColumn(api, ws.center, null, "below")[0]!;
  const left = addColumn(api, ws.left, main, "left");
  const beside = full ? [] : addColumn(api, ws.right, main, "right");
  const bottom = addColumn(api, ws.bottom, main, "below");
  // Short of room above the bottom, the right column goes at the whole area's edge.
  const right = full ? addColumn(api, ws.right, null, "right") : beside;
  const bottomH = bottom.length ? Math.round(area.h * ws.sizes.bottom) : 0;
  for (const g of bottom) height(g, bottomH);
  // At the area's edge the right column's width comes out of the whole left part: it is set first there.
  if (full && right[0]) width(right[0], Math.round(area.w * ws.sizes.right));
  if (left[0]) width(left[0], Math.round(area.w * ws.sizes.left));
  if (!full && right[0]) width(right[0], Math.round(area.w * ws.sizes.right));
  const heights = rightHeights(ws.right, full ? area.h : area.h - bottomH);
  right.forEach((g, i) => height(g, heights[i]!));
  for (const g of [...left, ...right, ...bottom]) g.panels[0]?.api.setActive();
  main.panels[0]?.api.setActive();
}

/** Shows a panel: activates it when open, else places it where its mode puts it. */
export function showDockPanel(api: DockviewApi, mode: DockMode, id: string, area: Area): void {
  const open = api.getPanel(id);
  if (open) return void open.api.setActive();
  if (mode === "fx") return void showAe(api, id);
  const at = CUT_PANELS.findIndex((p) => p.id === id);
  const row = CUT_PANELS[at]?.row ?? 0;
  const same = CUT_PANELS.filter((p) => p.row === row);
  const before = same.slice(0, same.findIndex((p) => p.id === id)).reverse().find((p) => api.getPanel(p.id));
  const after = same.slice(same.findIndex((p) => p.id === id) + 1).find((p) => api.getPanel(p.id));
  const panel = before
    ? addDockPanel(api, "cut", id, { referencePanel: before.id, direction: "right" })
    : after
      ? addDockPanel(api, "cut", id, { referencePanel: after.id, direction: "left" })
      : addDockPanel(api, "cut", id, row === 1 ? { direction: "below" } : undefined);
  const w = cutWidthOf(id, area);
  if (w !== null && panel.group.panels.length === 1) width(panel.group, w);
}

const SIDE_OF: Readonly<Record<string, "left" | "right" | "below">> = { left: "left", right: "right", bottom: "below" };

function showAe(api: DockviewApi, id: string): void {
  const column = aeColumnOf(id) ?? "center";
  const mate = api.panels.find((p) => aeColumnOf(p.id) === column);
  if (mate) return void addDockPanel(api, "fx", id, { referenceGroup: mate.group, direction: "within" });
  const center = api.panels.find((p) => aeColumnOf(p.id) === "center");
  if (column === "center" || !center) addDockPanel(api, "fx", id, center ? { referenceGroup: center.group, direction: "within" } : undefined);
  else addDockPanel(api, "fx", id, column === "bottom" ? { direction: "below" } : { referenceGroup: center.group, direction: SIDE_OF[column]! as "left" | "right" });
}

export function hideDockPanel(api: DockviewApi, id: string): void {
  const panel = api.getPanel(id);
  if (panel) api.removePanel(panel);
}

export function toggleDockPanel(api: DockviewApi, mode: DockMode, id: string, area: Area): void {
  if (api.getPanel(id)) hideDockPanel(api, id);
  else showDockPanel(api, mode, id, area);
}

const SLOT_MEMBERS = new Set(Object.values(INSPECTOR_SLOTS));

/**
 * The inspector sections' toggle: a visible panel closes, one open behind
 * another tab comes forward, and otherwise it opens beside another member of
 * the slot, whose other members close.
 */
export function toggleSlot(api: DockviewApi, mode: DockMode, id: string, area: Area): void {
  const open = api.getPanel(id);
  if (open) return open.api.isVisible ? hideDockPanel(api, id) : void open.api.setActive();
  const mate = api.panels.find((p) => SLOT_MEMBERS.has(p.id));
  if (!mate) return showDockPanel(api, mode, id, area);
  addDockPanel(api, mode, id, { referenceGroup: mate.group, direction: "within" });
  for (const p of [...api.panels]) if (p.id !== id && SLOT_MEMBERS.has(p.id)) api.removePanel(p);
}

const HEADERLESS_CUT = new Set(["media", "fx", "markers", "player", "inspector", "mixer"]);

/** The timeline's group has no header and takes no drops; in the timeline mode a lone side panel has no header either. */
export function applyChrome(api: DockviewApi, mode: DockMode): void {
  for (const g of api.groups) {
    const ids = g.panels.map((p) => p.id);
    const only = ids.length === 1 ? ids[0]! : null;
    const timeline = only === "timeline";
    const hidden = timeline || (mode === "cut" && only !== null && HEADERLESS_CUT.has(only));
    if (g.header.hidden !== hidden) g.header.hidden = hidden;
    const locked = timeline ? "no-drop-target" : false;
    if (g.locked !== locked) g.locked = locked;
  }
}
