import { describe, expect, it } from "vitest";
import { clip, tl } from "../../montage/fixture.test-util";
import { dbText, dbToGain, faderDb, gainToDb, meterDb, meterText, trackDb } from "./levels";

describe("the fader scale", () => {
  it.each([
    // fraction above the bottom, dB, gain, text
    [1, 12, Math.pow(10, 12 / 20), "+12.0"],
    [1.5, 12, Math.pow(10, 12 / 20), "+12.0"],
    [0, -60, 0, "−∞"],
    [-0.2, -60, 0, "−∞"],
    [60 / 72, 0, 1, "0.0"],
    [0.5, -24, Math.pow(10, -24 / 20), "−24.0"],
    // 0.1 dB steps: -60 + 0.70139 × 72 = -9.4999… reads -9.5
    [0.70139, -9.5, Math.pow(10, -9.5 / 20), "−9.5"],
  ])("a drag to %s of the height gives %s dB", (f, db, gain, text) => {
    const d = faderDb(f);
    expect(d).toBeCloseTo(db, 6);
    expect(dbToGain(d)).toBeCloseTo(gain, 6);
    expect(dbText(d)).toBe(text);
  });

  it("the top is the gain ceiling 10^(12/20) ≈ 3.981", () => {
    expect(dbToGain(faderDb(1))).toBeCloseTo(3.981, 3);
    expect(dbToGain(40)).toBeCloseTo(3.981, 3);
  });

  it.each([
    [0, -60],
    [-1, -60],
    [0.0001, -60],
    [1, 0],
    [2, 20 * Math.log10(2)],
  ])("gain %s reads %s dB", (g, db) => expect(gainToDb(g)).toBeCloseTo(db, 6));

  it("a muted track's fader sits at the floor whatever its gain", () => {
    expect(trackDb({ gain: 2, muted: true })).toBe(-60);
    expect(trackDb({ gain: 2, muted: false })).toBeCloseTo(6.02, 2);
  });
});

describe("the level meter", () => {
  const peaks = [0.1, 0.5, 1, 0.25];
  const base = (extra: Record<string, unknown> = {}, trackExtra: Record<string, unknown> = {}) =>
    tl({
      tracks: [
        { id: "v1", kind: "video" },
        { id: "a1", kind: "audio", ...trackExtra },
        { id: "a2", kind: "audio" },
      ],
      sources: [
        { id: "s1", kind: "media", duration: 4, peaks, hasAudio: true },
        { id: "s2", kind: "media", duration: 4, peaks: null, hasAudio: true },
      ],
      clips: [clip("c1", "a1", 10, 4, { sourceId: "s1", ...extra }), clip("c2", "a2", 10, 4, { sourceId: "s2" })],
    });
  const meter = (comp: ReturnType<typeof base>, trackId: string, t: number) => meterText(meterDb(comp, comp.sources, comp.tracks.find((x) => x.id === trackId)!, t));

  it.each([
    ["at the clip's start: the first peak", {}, {}, 10, dbText(gainToDb(0.1))],
    ["at 2.5 s into it: peak 2", {}, {}, 12.5, "0.0"],
    ["after its end: no clip", {}, {}, 14, "—"],
    ["before it", {}, {}, 9.99, "—"],
    ["clip volume and track gain multiply", { volume: 2 }, { gain: 2 }, 12.5, dbText(gainToDb(4))],
    ["a reversed clip reads from its end", { reverse: true }, {}, 10.5, dbText(gainToDb(0.25))],
    ["a frozen clip reads its first frame", { freeze: true, hold: 4 }, {}, 13, dbText(gainToDb(0.1))],
    ["a muted clip has silence", { muted: true }, {}, 12.5, "−∞"],
    ["a muted track has no level", {}, { muted: true }, 12.5, "—"],
  ])("%s", (_what, clipExtra, trackExtra, t, text) => expect(meter(base(clipExtra, trackExtra), "a1", t)).toBe(text));

  it("a track whose clip has no peaks yet shows a dash", () => expect(meter(base(), "a2", 11)).toBe("—"));

  it("a solo on the other track leaves this one silent", () => {
    const comp = base();
    const soloed = { ...comp, tracks: comp.tracks.map((t) => (t.id === "a2" ? { ...t, solo: true } : t)) };
    expect(meter(soloed, "a1", 12.5)).toBe("−∞");
  });

  it("the time remap decides the source time", () => {
    const comp = base({ kf: { remap: [{ t: 0, v: 3.5, ki: "hold" }] } });
    expect(meter(comp, "a1", 10.5)).toBe(dbText(gainToDb(0.25)));
  });

  it("the master scales the meter, and a level above 0 dB shows a plus", () => {
    const comp = { ...base(), master: 2 };
    expect(meter(comp, "a1", 12.5)).toBe(dbText(gainToDb(2)));
    expect(meter(comp, "a1", 12.5).startsWith("+")).toBe(true);
  });
});
