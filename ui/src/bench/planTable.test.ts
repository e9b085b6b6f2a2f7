import { describe, expect, it } from "vitest";
import { planRow } from "./planTable";
import { familyWords, kindList, labelFilter, wordList } from "./select";

describe("plan table", () => {
  it.each([
    ["gpu00on arm", "runGpu00All", "gpu00-report.json"],
    ["gpu01", "runGpu01All", "gpu01-report.json"],
    ["gpu02 gpu02:save", "runGpu02All", "gpu02-report.json"],
    ["gpu03", "runGpu03All", "gpu03-report.json"],
    ["gpu05", "runGpu05All", "gpu05-report.json"],
    ["gpu06on", "runGpu06All", "gpu06on-report.json"],
    ["gpu06", "runGpu06All", "gpu06off-report.json"],
    ["gpu07on:seek,play", "runGpu07All", "gpu07on-report.json"],
    ["gpu07off", "runGpu07All", "gpu07off-report.json"],
    ["gpu08b sec=30", "runGpu08All", "gpu08b-report.json"],
    ["gpu08", "runGpu08All", "gpu08a-report.json"],
    ["gpu09", "runGpu09All", "gpu09-report.json"],
    ["gpu12", "runGpu12App", "gpu12app-report.json"],
    ["golden", "runGoldenAll", "golden-report.json"],
    ["goldenon", "runGoldenAll", "golden-report.json"],
    ["goldenonwc", "runGoldenAll", "golden-report.json"],
    ["videomem", "runVideoMemAll", "videomem-report.json"],
    ["laptop laptop:vram", "runLaptopAll", "laptop-report.json"],
    ["real:filters real:memory", "runRealAll", "real-report.json"],
    ["window", "runWindow", "window-report.json"],
    ["diag", "diag", "bench-report.json"],
  ])("%s runs %s into %s", (plan, runner, file) => {
    expect(planRow(plan)).toEqual({ runner, file });
  });

  it.each([
    ["all", null],
    ["gpu09x", "gpu09x"],
    ["gpu12 ", "gpu12 "],
    ["goldenx", "goldenx"],
    ["windows", "windows"],
    ["Точка боли", "Точка боли"],
  ])("%j falls to the base benchmark with filter %j", (plan, filter) => {
    expect(planRow(plan)).toEqual({ runner: "runAll", file: "bench-report.json", filter });
  });
});

describe("part selection", () => {
  it("a word list runs every part for the bare family word, else only the named parts", () => {
    const all = wordList("real", "real");
    expect([all("real:filters"), all("real:media")]).toEqual([true, true]);
    const two = wordList("real:filters   real:memory", "real");
    expect(["real:filters", "real:memory", "real:media", "real"].map(two)).toEqual([true, true, false, false]);
  });

  it("the family word among the words runs every part but the ones run only when named", () => {
    const only = ["gpu03:isoflag-on", "gpu03:isoflag-off"];
    const family = familyWords("gpu03 gpu03:isoflag-on", "gpu03", only);
    expect(["gpu03:switch", "gpu03:isoflag-on", "gpu03:isoflag-off"].map(family)).toEqual([true, true, false]);
    const named = familyWords("gpu03:switch", "gpu03", only);
    expect(["gpu03:switch", "gpu03:assets"].map(named)).toEqual([true, false]);
  });

  it("a kind list picks the parts by the text before their first colon", () => {
    const some = kindList("gpu07on:seek,play");
    expect(["seek:on", "play:off", "scrub:on"].map(some)).toEqual([true, true, false]);
    expect(kindList("gpu07on")("scrub:on")).toBe(true);
    expect(kindList("gpu08a:")("scrub")).toBe(true);
  });

  it("a label filter runs the scenes whose label contains it", () => {
    expect(labelFilter(null)("anything")).toBe(true);
    expect(labelFilter("Точка боли")("Точка боли: 8 000 прямоугольников")).toBe(true);
    expect(labelFilter("gpu09x")("Монтаж: 10 слоёв")).toBe(false);
  });
});
