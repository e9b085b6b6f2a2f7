import { describe, expect, it } from "vitest";
import { newComposition } from "..";
import { frameView } from "../../editor/export/frame";
import { alphaMode, cacheFits, candidates, codecBuilt, codecDef, depthsFor, hwFor, rateModeAvailable } from "./codecs";
import { DEFAULT_EXPORT_OPTIONS, exportSpec, frameOpts, roughSize, specOptsOf, type ExportOptions, type SpecOptions } from "./spec";

const comp = (fields: Record<string, unknown> = {}) =>
  newComposition({ w: 1920, h: 1080, fps: 25, durMode: "fixed", durSec: 60, ...fields } as never);
const base: SpecOptions = { codec: "h264", quality: 22, name: "film" };

describe("exportSpec", () => {
  it.each([
    ["png", "shot.PNG", { name: "shot", hw: null }],
    ["h264", "film", { name: "film.mp4", hw: "h264_nvenc" }],
    ["h264", "film.MOV", { name: "film.mp4" }],
    ["webm", "clip.", { name: "clip.webm" }],
    ["prores", "m", { profile: "hq", alpha: false, name: "m.mov" }],
    ["nested", "_nested-a.mkv", { alpha: true, name: "_nested-a.mkv" }],
    ["png16", "seq", { codec: "png", depth: 16 }],
    ["PNG", "seq", { codec: "png", depth: 0 }],
  ])("%s named %s", (codec, name, want) => {
    expect(exportSpec(comp(), { ...base, codec, name, ...(codec === "prores" ? { alpha: true } : {}), hw: "h264_nvenc" })).toMatchObject(want);
  });

  it("keeps alpha only where the format and profile carry it", () => {
    expect(exportSpec(comp(), { ...base, codec: "prores", profile: "4444", alpha: true }).alpha).toBe(true);
    expect(exportSpec(comp(), { ...base, codec: "h264", alpha: true }).alpha).toBe(false);
    expect(exportSpec(comp(), { ...base, codec: "nested", alpha: false }).alpha).toBe(true);
    expect(exportSpec(comp(), { ...base, codec: "webm", alpha: false }).alpha).toBe(false);
  });

  it.each([
    ["h265", 12, 8],
    ["h265", 10, 10],
    ["ffv1", 16, 16],
    ["h264", 10, 0],
  ])("%s with depth %d gives %d", (codec, depth, want) => {
    expect(exportSpec(comp(), { ...base, codec, depth }).depth).toBe(want);
  });

  it("lasts the work area, at least one frame", () => {
    expect(exportSpec(comp({ durSec: 0, durMode: "auto" }), base).total).toBeCloseTo(1 / 25);
    expect(exportSpec(comp({ range: { a: 10, b: 20 } }), base).total).toBeCloseTo(10);
  });

  it("writes output options only when they say something", () => {
    const s = exportSpec(comp(), { ...base, bitrate: 0, maxrate: 0, outW: 960, outH: 0, outFit: "stretch", audioHz: 22050, audioCh: 3, loudness: 0, gifLoop: true, colorTags: "bt601" });
    for (const k of ["bitrate", "maxrate"]) expect(s[k as "bitrate"]).toBeNull();
    for (const k of ["out_w", "out_fit", "audio_hz", "audio_ch", "loudness", "gif_loop", "color_tags", "timecode"]) expect(k in s).toBe(false);
    const t = exportSpec(comp({ tcStart: 3600, range: { a: 10, b: 20 } }), { ...base, outW: 960, outH: 540, outFit: "fill", audioHz: 48000, loudness: -14, gifLoop: false, colorTags: "srgb" });
    expect(t).toMatchObject({ out_w: 960, out_h: 540, out_fit: "fill", audio_hz: 48000, loudness: -14, gif_loop: false, color_tags: "srgb", timecode: "01:00:10:00" });
  });

  it("writes drop-frame time code at 29.97", () => {
    expect(exportSpec(comp({ fps: 29.97, dropFrame: true }), base).timecode).toBe("00:00:00;00");
  });
});

describe("specOptsOf", () => {
  const opts = (patch: Partial<ExportOptions>): ExportOptions => ({ ...DEFAULT_EXPORT_OPTIONS, ...patch });
  const ctx = { hw: null, total: 60, name: "x" };

  it("fits a file size with two passes", () => {
    const o = specOptsOf(opts({ rateMode: "size", fitMb: 50, audioKbps: 192 }), comp(), ctx);
    expect(o).toMatchObject({ rateMode: "vbr2", bitrate: 6658 });
    expect(o.maxrate).toBeUndefined();
    // an encoder without two passes falls back to one
    expect(specOptsOf(opts({ rateMode: "size" }), comp(), { ...ctx, hw: "h264_qsv" }).rateMode).toBe("vbr");
  });

  it("takes bit rates of the rate modes only where the format controls its rate", () => {
    expect(specOptsOf(opts({ rateMode: "vbr", mbps: 8 }), comp(), ctx)).toMatchObject({ rateMode: "vbr", bitrate: 8000, maxrate: 15000 });
    expect(specOptsOf(opts({ rateMode: "cbr", codec: "prores" }), comp(), ctx)).toMatchObject({ rateMode: "quality" });
    expect(specOptsOf(opts({ quality: "custom", codec: "prores", bitrate: 50000 }), comp(), ctx).bitrate).toBe(50000);
    expect(specOptsOf(opts({ quality: "custom" }), comp(), ctx).quality).toBe(22);
  });

  it.each([
    [{ sizeMode: "50" as const }, { outW: 960, outH: 540 }, false],
    [{ sizeMode: "custom" as const, outW: 1080, outH: 1080 }, { outW: 1080, outH: 1080, outFit: "fit" }, true],
    [{ sizeMode: "custom" as const, outW: 1920, outH: 1080 }, {}, false],
  ])("sizes %o", (patch, want, fit) => {
    const o = specOptsOf(opts(patch), comp(), ctx);
    expect(o).toMatchObject(want);
    expect("outFit" in o).toBe(fit);
    if (!("outW" in want)) expect(o.outW).toBeUndefined();
  });

  it("sends a GIF neither size nor rate, and its width only when changed", () => {
    const o = specOptsOf(opts({ codec: "gif", sizeMode: "50", outFps: 12, gifWidth: 720 }), comp(), ctx);
    for (const k of ["outW", "outH", "outFps", "gifWidth", "audioCodec"]) expect(k in o).toBe(false);
    expect(specOptsOf(opts({ codec: "gif", gifWidth: 480, gifLoop: false }), comp(), ctx)).toMatchObject({ gifWidth: 480, gifLoop: false });
  });

  it("sends sound options that differ from the container's defaults", () => {
    expect(specOptsOf(opts({ codec: "h264mov", audioCodec: "aac" }), comp(), ctx)).toMatchObject({ audioCodec: "aac" });
    const mp4 = specOptsOf(opts({ audioCodec: "flac", audioKbps: 192 }), comp(), ctx);
    expect(mp4.audioCodec).toBeUndefined();
    expect(mp4.audioKbps).toBeUndefined();
    expect(specOptsOf(opts({ audio: false, loudness: -14 }), comp(), ctx).loudness).toBeUndefined();
  });

  it("uses no hardware encoder for sequences or when switched off", () => {
    expect(specOptsOf(opts({ codec: "png" }), comp(), { ...ctx, hw: "h264_nvenc" }).hw).toBeNull();
    expect(specOptsOf(opts({ useHw: false }), comp(), { ...ctx, hw: "h264_nvenc" }).hw).toBeNull();
  });
});

describe("codec queries", () => {
  it("finds a format ignoring letter case, the first for an unknown id", () => {
    expect(codecDef("ProRes").id).toBe("prores");
    expect(codecDef("nope").id).toBe("h264");
  });

  it("chooses hardware encoders by family and test", () => {
    expect(hwFor("h264mov", ["hevc_nvenc", "h264_qsv"], null)).toBe("h264_qsv");
    expect(hwFor("h264", ["h264_nvenc", "h264_qsv"], ["h264_qsv"])).toBe("h264_qsv");
    expect(hwFor("prores", ["h264_nvenc"], null)).toBeNull();
    expect(candidates(["av1_amf", "x", "h264_amf"])).toEqual(["h264_amf", "av1_amf"]);
  });

  it("knows what is built, which depths av1 has and when ProRes has alpha", () => {
    expect(codecBuilt("gif", ["libx264"])).toBe(false);
    expect(codecBuilt("h264", [])).toBe(true);
    expect(depthsFor("av1", ["libx264"])).toBeNull();
    expect(depthsFor("av1", ["libaom-av1"])).toEqual([8, 10]);
    expect(alphaMode("prores", "")).toBeNull();
    expect(alphaMode("prores", "4444xq")).toBe("optional");
  });

  it.each([
    ["prores", "cbr", null, "rate.why_format"],
    ["av1", "vbr2", null, "rate.why_soft"],
    ["h264", "vbr2", "h264_qsv", "rate.why_hw"],
    ["h264", "vbr2", "h264_nvenc", undefined],
    ["prores", "quality", null, undefined],
  ])("%s in %s with %s", (codec, mode, hw, why) => {
    const r = rateModeAvailable(codec, mode as never, hw);
    expect(r.why).toBe(why);
    expect(r.ok).toBe(!why);
  });

  it("keeps an encoder test only for the same version, tool and asked names", () => {
    const cache = { version: "1.0", ffmpeg: null, asked: ["a", "b"], ok: ["a"] };
    expect(cacheFits(cache, "1.0", "", ["a", "b"])).toBe(true);
    expect(cacheFits(cache, "1.0", "", ["b", "a"])).toBe(false);
    expect(cacheFits(cache, "1.1", "", ["a", "b"])).toBe(false);
    expect(cacheFits(null, "1.0", "", [])).toBe(false);
  });
});

describe("frames and sizes", () => {
  it("takes a known frame format and scale, no alpha for jpg", () => {
    expect(frameOpts({ format: "bmp", scale: 3, alpha: true }, {})).toMatchObject({ codec: "png", alpha: true });
    expect(frameOpts({ format: "jpg", alpha: true }, {}).alpha).toBe(false);
    expect(frameOpts({ scale: 0.5 }, { w: 1001, h: 563 })).toMatchObject({ outW: 500, outH: 282 });
    expect(frameOpts({}, {}).outW).toBeUndefined();
  });

  it("guesses the size by quality", () => {
    expect(roughSize(comp(), 18)).toBeCloseTo(135);
    expect(roughSize(comp(), 27)).toBeCloseTo(30);
  });
});

describe("frameView", () => {
  it("takes the frame under the playhead, the last one past the end", () => {
    const v = { ...comp({ durMode: "fixed", durSec: 2 }), sources: [], bins: [] };
    expect(frameView(v, 1.01).range).toEqual({ a: 1, b: 1.04 });
    expect(frameView(v, 9).range!.a).toBeCloseTo(1.96);
  });
});
