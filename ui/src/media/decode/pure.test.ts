import { describe, expect, it } from "vitest";
import { bitDepthOf } from "./bitDepth";
import { chooseDecoder, type ChoiceSlot } from "./decoderChoice";
import { aheadOf, keeps } from "./decoderSlot";
import { routeOf } from "./routes";
import { formatClassOf, matrixOf } from "./yuvLayout";

describe("bit depth of a codec string", () => {
  it.each([
    ["vp09.02.10.10", 10],
    ["vp09.00.10.08", 8],
    ["vp09.00", 8],
    ["av01.0.04M.10", 10],
    ["av01.0.04M.08", 8],
    ["av01.0.04M", 8],
    ["avc1.6e0028", 10],
    ["avc1.640028", 8],
    ["avc3.7a0028", 10],
    ["avc1.4d401f", 8],
    ["hvc1.2.4.L120", 10],
    ["hev1.2.4.L120.B0", 10],
    ["hvc1.1.6.L93.B0", 8],
    ["mp4a.40.2", 8],
    ["", 8],
  ])("%s → %d", (codec, depth) => expect(bitDepthOf(codec)).toBe(depth));
});

describe("routes", () => {
  const ix = (w: number, h: number, gopMaxSec: number) => ({ w, h, gopMaxSec });
  it.each([
    ["not an MP4", false, false, null, "proxy", "container"],
    ["unsupported codec", true, false, ix(640, 360, 1), "proxy", "codec"],
    ["3 s between key frames", true, true, ix(640, 360, 3), "proxy-scrub", "gop"],
    ["exactly 2.5 s", true, true, ix(640, 360, 2.5), "original", ""],
    ["2560 × 1440", true, true, ix(2560, 1440, 1), "proxy-scrub", "size"],
    ["1920 × 1088", true, true, ix(1920, 1088, 1), "original", ""],
    ["both long and large: the interval first", true, true, ix(3840, 2160, 4), "proxy-scrub", "gop"],
  ] as const)("%s", (_name, demuxed, supported, index, route, why) => {
    expect(routeOf(demuxed, supported, index)).toEqual({ route, why });
  });
});

describe("exact conversion inputs", () => {
  it.each([
    ["I420", 0],
    ["I420A", 0],
    ["NV12", 1],
    ["I420P10", 2],
    ["I420AP10", 2],
    ["P010", 3],
    ["RGBA", null],
    [null, null],
  ])("format %s → class %s", (format, cls) => expect(formatClassOf(format)).toBe(cls));

  const box = (matrix: number) => ({ primaries: 1, transfer: 1, matrix, full: false });
  it.each([
    ["bt709", null, 1],
    ["bt2020-ncl", null, 2],
    ["smpte170m", box(9), 0],
    ["bt470bg", null, 0],
    [null, box(9), 2],
    [null, box(5), 0],
    [null, box(6), 0],
    [null, box(1), 1],
    ["rgb", box(6), 0],
    [null, null, 1],
  ] as const)("frame matrix %s with box %o → %d", (frame, colr, m) => expect(matrixOf(frame, colr)).toBe(m));
});

describe("look-ahead and kept frames", () => {
  const MiB = 1024 * 1024;
  it.each([
    [512 * MiB, 1920, 1080, 1, 6],
    [512 * MiB, 0, 0, 1, 6],
    [64 * MiB, 1920, 1080, 1, 1],
    [512 * MiB, 3840, 2160, 8, 1],
    [100 * MiB, 1920, 1080, 1, 5],
  ])("budget %d, %d × %d, %d playing → %d", (budget, w, h, playing, ahead) => expect(aheadOf(budget, w, h, playing)).toBe(ahead));

  const at = (mode: "play" | "scrub" | "exact") => ({ p: 20, mode, have: false, at: 0 });
  it.each([
    ["play", 20, true],
    ["play", 19, false],
    ["play", 30, true],
    ["play", 31, false],
    ["scrub", 8, true],
    ["scrub", 7, false],
    ["scrub", 32, true],
    ["exact", 20, true],
    ["exact", 21, false],
  ] as const)("%s target 20 keeps %d: %s", (mode, p, kept) => expect(keeps(at(mode), p, 6)).toBe(kept));
  it("keeps nothing without a target", () => expect(keeps(null, 20, 6)).toBe(false));
});

describe("decoder choice", () => {
  type S = ChoiceSlot & { name: string; reach: number };
  const slot = (name: string, over: Partial<S> = {}): S => ({
    name,
    url: "a",
    soft: false,
    closed: false,
    target: null,
    claim: 0,
    lastUse: 0,
    reach: Infinity,
    ...over,
  });
  const req = { url: "a", soft: false, p: 10, mode: "scrub" as const, tick: 5, now: 10_000, reachMax: 24 };
  const pick = (slots: S[], bound?: S, over: Partial<typeof req> = {}, max?: number) => {
    const c = chooseDecoder(slots, { ...req, ...over }, bound, (s) => s.reach, max);
    return "slot" in c ? `${c.kind}:${c.slot.name}` : c.kind;
  };

  it("reuses a decoder already aimed at the same frame, even one claimed this tick", () => {
    const aimed = slot("aimed", { target: { p: 10, mode: "scrub" }, claim: 5 });
    expect(pick([slot("other"), aimed])).toBe("reuse:aimed");
    expect(pick([slot("closed", { target: { p: 10, mode: "scrub" }, closed: true })])).toBe("new");
    expect(pick([slot("play", { target: { p: 10, mode: "play" } })])).toBe("new");
  });

  it("takes the layer's bound hardware decoder unless claimed this tick or of another file", () => {
    const bound = slot("bound");
    expect(pick([slot("x", { reach: 0 }), bound], bound)).toBe("bound:bound");
    expect(pick([bound], slot("b", { claim: 5 }))).toBe("new");
    const other = slot("other", { url: "b" });
    expect(pick([other], other)).toBe("new");
    expect(pick([bound], bound, { soft: true })).toBe("new");
  });

  it("takes the decoder that reaches the frame soonest within twice the key-frame interval", () => {
    const slots = [slot("far", { reach: 20 }), slot("near", { reach: 3 }), slot("claimed", { reach: 0, claim: 5 }), slot("soft", { reach: 0, soft: true })];
    expect(pick(slots)).toBe("reach:near");
    expect(pick([slot("far", { reach: 25 })])).toBe("new");
  });

  it("makes a ninth decoder by stealing one idle for over 500 ms, else answers full", () => {
    const busy = Array.from({ length: 8 }, (_, i) => slot(`d${i}`, { url: `f${i}`, lastUse: 9_800 }));
    expect(pick(busy.slice(0, 7))).toBe("new");
    expect(pick(busy)).toBe("full");
    const idle = busy.map((s, i) => ({ ...s, lastUse: i === 3 ? 9_000 : i === 6 ? 9_400 : 9_800 }));
    expect(pick(idle)).toBe("steal:d3");
    expect(pick(idle.map((s) => (s.name === "d3" ? { ...s, claim: 5 } : s)))).toBe("steal:d6");
    expect(pick(busy, undefined, {}, 8)).toBe("full");
  });
});
