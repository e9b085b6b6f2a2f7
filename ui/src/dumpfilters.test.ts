import { it } from "vitest";
import { writeFileSync } from "node:fs";
import { svgFiltersOf } from "./editor/effects/pageFilters";
it("dump", () => {
  const cases: Record<string, unknown>[] = [
    { type: "key", chroma: 0 }, { type: "key" }, { type: "mosaic", size: 8 }, { type: "rough", feather: 4 }, { type: "noise", amount: 0.3 }, { type: "noise", amount: 0.3, color: true },
    { type: "dirblur", length: 12, angle: 30 }, { type: "chroma", amount: 4, blur: 4 }, { type: "curves", r: [[0, 0], [0.5, 0.8], [1, 1]] }, { type: "choker", amount: -3 },
    { type: "wave", height: 6, length: 40, dir: 0 }, { type: "wave", height: 6, length: 40, dir: 1 }, { type: "wave", height: 6, length: 40, dir: 2 }, { type: "mosaic", size: 20 },
  ];
  const out = cases.map((fx, i) => ({ fx, html: svgFiltersOf({ id: `t${i}`, effects: [fx] }, { k: 1, w: 160, h: 120, frame: 3, t: 0 }).map((e) => e.outerHTML).join("") }));
  writeFileSync("/tmp/i65c-filters.json", JSON.stringify(out));
});
