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

/** The heights of the right column's groups sharing `height` by weight, rounded. */
export function rightHeights(groups: readonly Group[], height: number): number[] {
  const weights = groups.map(groupWeight);
  const total = weights.reduce((a, b) => a + b, 0);
  return weights.map((w) => Math.round((height * w) / total));
}
