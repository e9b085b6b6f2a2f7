import { describe, expect, it } from "vitest";
import type { ConformanceTable } from "./conformance";
import { largestDeviation, parityCases, parityEntries, parityInput, recordParity } from "./parity";

describe("parity entries and inputs", () => {
  it("measure the 33 effect types with an encoder filter and the nine layer and generator entries", () => {
    const entries = parityEntries();
    expect(entries.length).toBe(42);
    expect(entries).not.toContain("paint");
    expect(entries.slice(-9)[0]).toBe("layer:cross");
    expect(entries.at(-1)).toBe("gen:solid");
  });

  it("generate fixed pictures, one of them with soft alpha edges", () => {
    const a = parityInput("soft", 32, 18);
    expect(parityInput("soft", 32, 18).data).toEqual(a.data);
    const alphas = new Set<number>();
    for (let i = 3; i < a.data.length; i += 4) alphas.add(a.data[i]!);
    expect(alphas.has(0) && alphas.has(255) && alphas.size > 10).toBe(true);
    for (let i = 0; i < a.data.length; i += 4) if (a.data[i + 3] === 0) expect([...a.data.subarray(i, i + 3)]).toEqual([0, 0, 0]);
    const bars = parityInput("bars", 64, 8);
    expect([...bars.data.subarray(0, 4)]).toEqual([191, 191, 191, 255]);
  });

  it("start every entry's cases from the registry's defaults", () => {
    const cases = parityCases("blur");
    expect(cases[0]).toEqual({ sigma: 8 });
    expect(cases.map((c) => c.sigma)).toEqual([8, 2, 40]);
    expect(parityCases("layer:cross")).toEqual([{}, { p: 0.25 }, { p: 0.8 }]);
    expect(parityCases("layer:trkAlpha")).toEqual([{}]);
  });
});

describe("recording a run", () => {
  const table: ConformanceTable = { about: "note", run: null, runs: [], effects: { wave: { run: "old", webgl2: "green", webgl2Max: { ffmpeg255: 0.5, js1023: 1 } } } };
  const run = { when: "2026-12-16T13:00:00Z", browser: "WebKitGTK", inputs: 3, cases: 40, effects: 2 };

  it("marks green up to one level of 255 and keeps entries and backends it did not measure", () => {
    const t = recordParity(table, run, [
      { entry: "invert", backend: "webgl2", max: { ffmpeg255: 1, js1023: 3 } },
      { entry: "choker", backend: "webgl2", max: { ffmpeg255: 8, js1023: 30 } },
      { entry: "wave", backend: "native", max: { ffmpeg255: 0, js1023: 0 } },
    ]);
    expect(t.effects.invert).toEqual({ run: run.when, webgl2: "green", webgl2Max: { ffmpeg255: 1, js1023: 3 } });
    expect(t.effects.choker!.webgl2).toBe("red");
    expect(t.effects.wave).toMatchObject({ run: run.when, webgl2: "green", native: "green" });
    expect([t.about, t.run, t.runs]).toEqual(["note", run, [run]]);
    expect(table.effects.invert).toBeUndefined();
  });

  it("records the native compute variant beside the native column, either variant off the encoder making it red", () => {
    const start: ConformanceTable = { ...table, effects: { blur: { run: "old", webgl2: "green", "native:csMax": { ffmpeg255: 9, js1023: 9 } } } };
    const t = recordParity(start, run, [
      { entry: "blur", backend: "native", max: { ffmpeg255: 1, js1023: 2 }, csMax: { ffmpeg255: 3, js1023: 4 } },
      { entry: "glow", backend: "native", max: { ffmpeg255: 0, js1023: 0 }, csMax: { ffmpeg255: 1, js1023: 1 } },
      { entry: "invert", backend: "native", max: { ffmpeg255: 0, js1023: 0 } },
    ]);
    expect(t.effects.blur).toEqual({ run: run.when, webgl2: "green", native: "red", nativeMax: { ffmpeg255: 1, js1023: 2 }, "native:csMax": { ffmpeg255: 3, js1023: 4 } });
    expect(t.effects.glow!.native).toBe("green");
    expect(t.effects.invert).toEqual({ run: run.when, native: "green", nativeMax: { ffmpeg255: 0, js1023: 0 } });
    // A later run without the compute figures leaves none of the old ones behind.
    expect(recordParity(t, run, [{ entry: "blur", backend: "native", max: { ffmpeg255: 0, js1023: 0 } }]).effects.blur).not.toHaveProperty("native:csMax");
  });

  it("drops the verdict of an entry it could not compare, and the row once no backend has one", () => {
    const both: ConformanceTable = { ...table, effects: { ...table.effects, leaks: { run: "old", webgl2: "red", webgl2Max: { ffmpeg255: 255, js1023: 0 } }, fill: { run: "old", webgl2: "green", native: "green" } } };
    const t = recordParity(both, run, [
      { entry: "leaks", backend: "webgl2", max: null },
      { entry: "fill", backend: "webgl2", max: null },
      { entry: "never", backend: "webgl2", max: null },
    ]);
    expect(t.effects.leaks).toBeUndefined();
    expect(t.effects.fill).toEqual({ run: "old", native: "green" });
    expect(t.effects.never).toBeUndefined();
    expect(t.effects.wave).toEqual(table.effects.wave);
  });

  it("measures deviations in levels of 255 or 1023, a size mismatch as infinite", () => {
    expect(largestDeviation([0, 10, 255], [1, 12, 255])).toBe(2);
    expect(largestDeviation([0, 255], [0, 0], 1023)).toBe(1023);
    expect(largestDeviation([0], [0, 0])).toBe(Infinity);
  });
});
