// A built-in workspace as the dock's serialised grid, so that applying it
// goes through the same load as a remembered arrangement and the panels
// present in both stay mounted: the center groups side by side between the
// left and right columns, the bottom groups side by side below the whole.
import type { Area } from "./sizes";
import { panelFloor, rightFullHeight, rightHeights, type Group, type Workspace } from "./workspaces";

type Leaf = { type: "leaf"; data: { id: string; views: string[]; activeView: string }; size: number };
type Node = Leaf | { type: "branch"; data: Node[]; size: number };

/** Splits `total` into `n` whole parts that add up to it. */
function split(total: number, n: number): number[] {
  const base = Math.floor(total / n);
  return Array.from({ length: n }, (_, i) => base + (i < total - base * n ? 1 : 0));
}

/**
 * The workspace's grid for an area, with `title` naming each panel. Sizes
 * follow the workspace's fractions; the right column's groups share its
 * height by weight, the left column's equally. Where the right column's
 * groups lack room above the bottom it runs the whole height beside it.
 */
export function workspaceLayout(ws: Workspace, area: Area, title: (id: string) => string): Record<string, unknown> {
  let n = 0;
  const leaf = (views: Group, size: number): Leaf => ({ type: "leaf", data: { id: `g${++n}`, views: [...views], activeView: views[0]! }, size });
  const stack = (groups: readonly Group[], size: number, sizes: number[]): Node => (groups.length === 1 ? leaf(groups[0]!, size) : { type: "branch", data: groups.map((g, i) => leaf(g, sizes[i]!)), size });
  const full = rightFullHeight(ws, area);
  const bottomH = ws.bottom.length ? Math.round(area.h * ws.sizes.bottom) : 0;
  const topH = area.h - bottomH;
  const leftW = ws.left.length ? Math.round(area.w * ws.sizes.left) : 0;
  const rightW = ws.right.length ? Math.round(area.w * ws.sizes.right) : 0;
  const centerWs = split(area.w - leftW - rightW, ws.center.length);
  const left = ws.left.length ? [stack(ws.left, leftW, split(topH, ws.left.length))] : [];
  const center = ws.center.map((g, i) => leaf(g, centerWs[i]!));
  const right = ws.right.length ? [stack(ws.right, rightW, rightHeights(ws.right, full ? area.h : topH))] : [];
  const row = [...left, ...center, ...(full ? [] : right)];
  const top: Node = row.length === 1 ? { ...row[0]!, size: topH } : { type: "branch", data: row, size: topH };
  const beside = full ? area.w - rightW : area.w;
  const bottom = ws.bottom.length ? [stack(ws.bottom, bottomH, split(beside, ws.bottom.length))] : [];
  const ids = [...ws.left, ...ws.center, ...ws.right, ...ws.bottom].flat();
  const rightIds = new Set(ws.right.flat());
  // Across, the top and the bottom stacked beside the right column; else the top row over the bottom.
  const root: Node = full
    ? { type: "branch", data: [{ type: "branch", data: [top, ...bottom], size: beside }, ...right], size: area.h }
    : { type: "branch", data: [top, ...bottom], size: area.w };
  return {
    grid: { root, width: area.w, height: area.h, orientation: full ? "HORIZONTAL" : "VERTICAL" },
    panels: Object.fromEntries(
      ids.map((id) => [id, { id, contentComponent: id, tabComponent: "tab", title: title(id), ...(rightIds.has(id) ? { minimumHeight: panelFloor(id) } : {}) }]),
    ),
    activeGroup: center[0]!.data.id,
  };
}
