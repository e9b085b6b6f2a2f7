// The composition mode's built-in workspaces: columns of stacked groups of
// tabs, and the fractions of the area the side columns and the bottom take.
export type Group = readonly string[];

export interface Workspace {
  id: string;
  left: readonly Group[];
  center: readonly Group[];
  right: readonly Group[];
  bottom: readonly Group[];
  sizes: { left: number; right: number; bottom: number };
}

const SIZES = { left: 0.2, right: 0.2, bottom: 0.4 };
const LEFT: Group[] = [["project", "effectControls"]];
const CENTER: Group[] = [["composition"]];
const BOTTOM: Group[] = [["timeline"]];

function ws(id: string, left: Group[], right: Group[], sizes: Partial<Workspace["sizes"]> = {}): Workspace {
  return { id, left, center: CENTER, right, bottom: BOTTOM, sizes: { ...SIZES, ...sizes } };
}

export const WORKSPACES: readonly Workspace[] = [
  ws("default", LEFT, [["info", "audio"], ["preview"], ["effects"], ["properties", "character", "paragraph", "align"]], { left: 0.21, right: 0.22 }),
  ws("standard", LEFT, [["info", "audio"], ["preview"], ["effects"]]),
  ws("animation", LEFT, [["info"], ["preview"], ["effects"]], { bottom: 0.5 }),
  ws("effects", [["effectControls", "project"]], [["info"], ["preview"], ["effects"]], { left: 0.26 }),
  ws("minimal", [], []),
  ws("text", LEFT, [["character", "paragraph"], ["properties", "align"]]),
  ws("smallScreen", LEFT, [["preview", "info"], ["effects", "audio"]], { left: 0.2, right: 0.2 }),
];

export const workspaceOf = (id: string): Workspace | undefined => WORKSPACES.find((w) => w.id === id);

const WEIGHTS: Readonly<Record<string, number>> = {
  info: 1,
  audio: 1,
  preview: 1,
  effects: 3.5,
  properties: 2,
  character: 2,
  effectControls: 2,
  project: 2,
};

/** A group's share of the right column: its heaviest panel's weight. */
export const groupWeight = (group: Group): number => Math.max(...group.map((id) => WEIGHTS[id] ?? 1));

// The height a right-column panel needs, its tab strip included: the mixer
// its faders whole, the preview its transport rows, any other a row of its
// own. Weight alone gave the mixer and the preview about 100 px of a 1000 px
// window while the effects took the most.
const FLOORS: Readonly<Record<string, number>> = {
  audio: 220,
  preview: 120,
};
const FLOOR = 60;

/** The least height of a right-column panel, which the dock keeps while it is the group's shown tab. */
export const panelFloor = (id: string): number => FLOORS[id] ?? FLOOR;

export const groupFloor = (group: Group): number => Math.max(0, ...group.map(panelFloor));

// The height a right-column panel needs to be of use where the column has it:
// the effects and the properties several rows of their lists.
const ROOMS: Readonly<Record<string, number>> = {
  effects: 160,
  properties: 220,
  character: 140,
  paragraph: 120,
  align: 100,
  info: 80,
};

const groupRoom = (group: Group): number => Math.max(groupFloor(group), ...group.map((id) => ROOMS[id] ?? FLOOR));

/**
 * Whether the right column runs the area's whole height beside the bottom
 * groups: above them its groups would not each have the room they need (in
 * a 1000 px window four groups shared 467 px, and the effects got 67 and the
 * properties 60, the heading of each and no row).
 */
export function rightFullHeight(ws: Workspace, area: { w: number; h: number }): boolean {
  if (!ws.right.length || !ws.bottom.length) return false;
  const above = area.h - Math.round(area.h * ws.sizes.bottom);
  return ws.right.reduce((a, g) => a + groupRoom(g), 0) > above;
}

/**
 * The heights of the right column's groups sharing `height` by weight,
 * rounded; a group whose share falls below its floor gets the floor and the
 * others share what is left. Where every group's room fits, the rooms are
 * the floors. Floors that do not fit at all shrink together.
 */
export function rightHeights(groups: readonly Group[], height: number): number[] {
  const weights = groups.map(groupWeight);
  const rooms = groups.map(groupRoom);
  const floors = rooms.reduce((a, b) => a + b, 0) <= height ? rooms : groups.map(groupFloor);
  const floorSum = floors.reduce((a, b) => a + b, 0);
  const fixed = new Array<number | null>(groups.length).fill(null);
  if (floorSum >= height) floors.forEach((f, i) => f > 0 && (fixed[i] = (height * f) / floorSum));
  for (;;) {
    const left = height - fixed.reduce<number>((a, b) => a + (b ?? 0), 0);
    const free = weights.reduce((a, w, i) => a + (fixed[i] === null ? w : 0), 0);
    const under = fixed.findIndex((h, i) => h === null && free > 0 && (left * weights[i]!) / free < floors[i]!);
    if (under < 0) {
      const raw = weights.map((w, i) => fixed[i] ?? (free > 0 ? (left * w) / free : 0));
      return wholeParts(raw, height);
    }
    fixed[under] = floors[under]!;
  }
}

/** Rounds each part and puts what rounding lost or added on the largest part, so the parts add up to `total`. */
function wholeParts(parts: readonly number[], total: number): number[] {
  const out = parts.map((p) => Math.round(p));
  const off = Math.round(total) - out.reduce((a, b) => a + b, 0);
  if (off !== 0 && out.length) {
    const big = out.indexOf(Math.max(...out));
    out[big]! += off;
  }
  return out;
}
