import { describe, expect, it } from "vitest";
import { autoMakeup } from "../../montage/effects/audio";
import { HIGHPASS_Q, chainSpec } from "./chain";

const lin = (db: number) => Math.pow(10, db / 20);
const comp = { id: "c", type: "comp", on: true, threshold: -20, ratio: 4, attack: 10, release: 200, makeup: 6, knee: 6 };
const limit = { id: "l", type: "limit", on: true, ceiling: -3, gain: 4, release: 80 };

describe("element effect chain", () => {
  it("one biquad per band; the highpass at a Butterworth Q in dB", () => {
    const eq = { id: "e", type: "eq", on: true, bands: [{ kind: "highpass", f: 80, g: 5, q: 3 }, { kind: "peaking", f: 1000, g: -4, q: 2 }, { kind: "highshelf", f: 9000, g: 2, q: 0.7 }] };
    expect(chainSpec({ afx: [eq] }, { exportOn: false, acomp: false })).toEqual([
      { kind: "biquad", type: "highpass", frequency: 80, Q: HIGHPASS_Q, gain: 0 },
      { kind: "biquad", type: "peaking", frequency: 1000, Q: 2, gain: -4 },
      { kind: "biquad", type: "highshelf", frequency: 9000, Q: 0.7, gain: 2 },
    ]);
    expect(HIGHPASS_Q).toBeCloseTo(20 * Math.log10(Math.SQRT1_2), 4);
  });

  it.each([
    [
      "the plain compressor, makeup as a gain",
      false,
      false,
      [
        { kind: "comp", threshold: -20, knee: 6, ratio: 4, attack: 0.01, release: 0.2 },
        { kind: "gain", gain: lin(6) },
      ],
    ],
    [
      "the export form: threshold at the knee's start, the node's own makeup taken back",
      true,
      false,
      [
        { kind: "comp", threshold: -23, knee: 6, ratio: 4, attack: 0.01, release: 0.2 },
        { kind: "gain", gain: lin(6 - autoMakeup(-23, 6, 4)) },
      ],
    ],
  ])("compressor: %s", (_what, exportOn, acomp, want) => {
    const got = chainSpec({ afx: [comp] }, { exportOn, acomp });
    expect(got).toHaveLength(want.length);
    got.forEach((n, i) => {
      for (const [k, v] of Object.entries(want[i]!)) typeof v === "number" ? expect((n as unknown as Record<string, number>)[k]).toBeCloseTo(v, 9) : expect((n as unknown as Record<string, unknown>)[k]).toBe(v);
    });
  });

  it("the compressor processor once loaded with the export switch; no makeup gain at 0 dB", () => {
    const [node] = chainSpec({ afx: [comp] }, { exportOn: true, acomp: true });
    expect(node).toMatchObject({ kind: "acomp", params: { ratio: 4, attack: 10, release: 200, detection: "peak" } });
    expect(chainSpec({ afx: [{ ...comp, makeup: 0 }] }, { exportOn: false, acomp: true })).toHaveLength(1);
  });

  it.each([
    [false, [{ kind: "gain", gain: lin(4) }, { kind: "comp", threshold: -3, knee: 0, ratio: 20, attack: 0, release: 0.08 }]],
    [true, [{ kind: "gain", gain: lin(4) }, { kind: "comp", threshold: -3, knee: 0, ratio: 20, attack: 0, release: 0.08 }, { kind: "gain", gain: lin(-autoMakeup(-3, 0, 20)) }]],
  ])("limiter with the export switch %s", (exportOn, want) => {
    const got = chainSpec({ afx: [limit] }, { exportOn, acomp: false });
    expect(got.map((n) => n.kind)).toEqual(want.map((n) => n.kind));
    got.forEach((n, i) => expect(n).toMatchObject(Object.fromEntries(Object.entries(want[i]!).map(([k, v]) => [k, typeof v === "number" ? expect.closeTo(v, 9) : v]))));
  });

  it("leaves out disabled effects and a limiter's zero input gain", () => {
    expect(chainSpec({ afx: [{ ...comp, on: false }, { ...limit, gain: 0 }] }, { exportOn: false, acomp: false }).map((n) => n.kind)).toEqual(["comp"]);
  });
});
