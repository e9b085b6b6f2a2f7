import { describe, expect, it } from "vitest";
import { panelIdIn, panelIdsOf } from "./catalogue";
import { areaOf, cutSizes, cutWidthOf } from "./sizes";
import { freeName, newPresetId, pruneLayout, savePreset, storedCutLayout, type Preset } from "./stored";
import { groupWeight, rightHeights, workspaceOf, WORKSPACES } from "./workspaces";

const leaf = (id: string, views: string[], size = 100) => ({ type: "leaf", data: { id, views, activeView: views[0] }, size });
const branch = (data: unknown[], size = 100) => ({ type: "branch", data, size });
const panels = (ids: string[]) => Object.fromEntries(ids.map((id) => [id, { id, contentComponent: id, title: id }]));
const layout = (root: unknown, ids: string[], orientation = "HORIZONTAL") => ({ grid: { root, width: 1600, height: 900, orientation }, panels: panels(ids), activeGroup: "g2" });
const known = panelIdsOf("cut");

describe("stored layouts are pruned to the catalogue", () => {
  it("removes an unknown panel from its group and keeps the group's other tabs", () => {
    const out = pruneLayout(layout(branch([leaf("g1", ["media", "ghost"]), leaf("g2", ["player"])]), ["media", "ghost", "player"]), known)!;
    expect((out.grid as any).root.data.map((n: any) => n.data.views)).toEqual([["media"], ["player"]]);
    expect(Object.keys(out.panels as object)).toEqual(["media", "player"]);
  });

  it("closes up a group left empty and collapses the branch it leaves with one child", () => {
    // Rows: [media | ghost] above the timeline; the ghost's group goes and its row becomes a lone leaf.
    const root = branch([branch([leaf("g1", ["media"], 300), leaf("g2", ["ghost"], 200)], 500), leaf("g3", ["timeline"], 400)]);
    const out = pruneLayout(layout(root, ["media", "ghost", "timeline"], "VERTICAL"), known)!;
    const grid = out.grid as any;
    expect(grid.orientation).toBe("VERTICAL");
    expect(grid.root.data).toEqual([{ ...leaf("g1", ["media"], 500) }, leaf("g3", ["timeline"], 400)]);
    expect(out.activeGroup).toBeUndefined();
  });

  it("lifts a lone branch under the root into the root, turning the orientation", () => {
    const root = branch([branch([leaf("g1", ["media"]), leaf("g2", ["player"])]), leaf("g3", ["ghost"])]);
    const out = pruneLayout(layout(root, ["media", "player", "ghost"], "VERTICAL"), known)!;
    expect((out.grid as any).orientation).toBe("HORIZONTAL");
    expect((out.grid as any).root.data.map((n: any) => n.data.id)).toEqual(["g1", "g2"]);
  });

  it.each([
    ["only unknown panels", layout(branch([leaf("g1", ["ghost"])]), ["ghost"])],
    ["a view without its panel record", layout(branch([leaf("g1", ["media"])]), [])],
    ["no grid", { panels: panels(["media"]) }],
    ["not a record", "layout"],
  ])("treats %s as no layout", (_, stored) => {
    expect(pruneLayout(stored, known)).toBeNull();
  });

  it.each([
    ["version 2", { ver: 2, layout: layout(branch([leaf("g1", ["media"])]), ["media"]) }, true],
    ["another version", { ver: 1, layout: layout(branch([leaf("g1", ["media"])]), ["media"]) }, false],
    ["the retired pool", { ver: 2, layout: layout(branch([leaf("g1", ["media", "pool"])]), ["media", "pool"]) }, false],
  ])("uses a timeline-mode layout of %s: %s", (_, dock, used) => {
    expect(storedCutLayout(dock, known) !== null).toBe(used);
  });
});

describe("saved layouts", () => {
  const make = (n: number): Preset[] => Array.from({ length: n }, (_, i) => ({ id: `dp${i}`, name: `L${i}`, layout: {} }));

  it("keeps the 24 newest: a 25th drops the oldest", () => {
    const { presets, id } = savePreset(make(24), "new", { a: 1 }, "dpnew");
    expect(presets).toHaveLength(24);
    expect(presets[0]!.name).toBe("L1");
    expect(presets.at(-1)).toEqual({ id: "dpnew", name: "new", layout: { a: 1 } });
    expect(id).toBe("dpnew");
  });

  it("replaces a preset of the same name, keeping its id and making it the newest", () => {
    const { presets, id } = savePreset(make(3), "L0", { b: 2 }, "dpother");
    expect(presets.map((p) => p.name)).toEqual(["L1", "L2", "L0"]);
    expect(id).toBe("dp0");
  });

  it.each([
    [[], "Раскладка"],
    [["Раскладка"], "Раскладка 2"],
    [["Раскладка", "Раскладка 2", "Раскладка 4"], "Раскладка 3"],
  ])("names a new layout after %j: %s", (taken, name) => {
    expect(freeName("Раскладка", taken)).toBe(name);
  });

  it("makes ids of dp and 8 base-36 characters", () => {
    expect(newPresetId()).toMatch(/^dp[0-9a-z]{8}$/);
    expect(newPresetId(() => 0.9999999)).toBe("dpzzzzzzzz");
  });
});

describe("sizes", () => {
  it.each([
    [1600, 900, { timelineH: 423, sideW: 336, inspectorW: 340 }],
    [1000, 600, { timelineH: 282, sideW: 300, inspectorW: 300 }],
    // The project panel never takes more than 0.3 of the width.
    [600, 300, { timelineH: 141, sideW: 180, inspectorW: 180 }],
  ])("gives the timeline mode's defaults for %i × %i", (w, h, sizes) => {
    expect(cutSizes(areaOf(w, h))).toEqual(sizes);
  });

  it("measures an unknown or tiny area as at least 600 × 300, 1600 × 900 when unknown", () => {
    expect(areaOf(undefined, 0)).toEqual({ w: 1600, h: 900 });
    expect(areaOf(200, 100)).toEqual({ w: 600, h: 300 });
  });

  it.each([
    ["markers", 336],
    ["inspector", 340],
    ["insVideo", 244],
    ["mixer", 170],
    ["player", null],
  ])("gives %s its default width when shown", (id, w) => {
    expect(cutWidthOf(id, areaOf(1600, 900))).toBe(w);
  });
});

describe("workspaces", () => {
  it("shares the right column by weight: a group weighs as its heaviest panel", () => {
    const ws = workspaceOf("default")!;
    expect(ws.right.map(groupWeight)).toEqual([1, 1, 3.5, 2]);
    expect(rightHeights(ws.right, 1875)).toEqual([250, 250, 875, 500]);
    expect(groupWeight(["character", "paragraph"])).toBe(2);
    expect(groupWeight(["align"])).toBe(1);
  });

  it.each([
    // No floor reached: by weight alone.
    ["tall", [["info"], ["preview"], ["effects"]], 1100, [200, 200, 700]],
    // The mixer's and the preview's floors, the rest by weight.
    ["the default at a 1000 px window", [["info", "audio"], ["preview"], ["effects"], ["properties", "character", "paragraph", "align"]], 467, [220, 120, 67, 60]],
    // Where every group's room fits, the properties keep several rows of theirs and the effects theirs.
    ["the default at its whole height in a 1000 px window", [["info", "audio"], ["preview"], ["effects"], ["properties", "character", "paragraph", "align"]], 778, [220, 120, 218, 220]],
    // Floors that do not fit shrink together.
    ["floors that do not fit", [["effects", "audio"], ["preview", "info"]], 300, [194, 106]],
    ["floors of three that do not fit", [["audio"], ["preview"], ["effects"]], 280, [154, 84, 42]],
  ])("keeps each group at its floor: %s", (_, groups, height, want) => {
    const got = rightHeights(groups as string[][], height);
    expect(got).toEqual(want);
    expect(got.reduce((a, b) => a + b, 0)).toBe(height);
  });

  it("fills missing sizes with left 0.2, right 0.2 and bottom 0.4", () => {
    expect(Object.fromEntries(WORKSPACES.map((w) => [w.id, w.sizes]))).toEqual({
      default: { left: 0.21, right: 0.22, bottom: 0.4 },
      standard: { left: 0.2, right: 0.2, bottom: 0.4 },
      animation: { left: 0.2, right: 0.2, bottom: 0.5 },
      effects: { left: 0.26, right: 0.2, bottom: 0.4 },
      minimal: { left: 0.2, right: 0.2, bottom: 0.4 },
      text: { left: 0.2, right: 0.2, bottom: 0.4 },
      smallScreen: { left: 0.2, right: 0.2, bottom: 0.4 },
    });
  });

  it("places only catalogue panels", () => {
    const ids = panelIdsOf("fx");
    for (const w of WORKSPACES) for (const g of [...w.left, ...w.center, ...w.right, ...w.bottom]) for (const id of g) expect(ids).toContain(id);
  });

  it.each([
    ["fx", "insFx", "effectControls"],
    ["fx", "insVideo", "properties"],
    ["fx", "timeline", "timeline"],
    ["fx", "player", null],
    ["fx", "paint", null],
    ["cut", "insFx", "insFx"],
    ["cut", "composition", null],
  ] as const)("in %s mode names %s as %s", (mode, id, out) => {
    expect(panelIdIn(mode, id)).toBe(out);
  });
});
