// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

const native = vi.hoisted(() => ({
  calls: [] as [string, ...unknown[]][],
  beginError: null as Error | null,
  frameError: null as Error | null,
  /** Per source sent: handle, byte count, form. */
  forms: [] as [number, number, unknown][],
  adapter: "a",
}));
vi.mock("../../core/native/gpuExport", () => ({
  gpuExportBegin: async (args: unknown) => {
    native.calls.push(["begin", args]);
    if (native.beginError) throw native.beginError;
    return { dims: { v: [640, 360] }, encoder: "libx264", fell_back: false, note: "", adapter: native.adapter, frames: 3 };
  },
  gpuExportSource: async (job: string, handle: number, w: number, h: number, bytes: Uint8Array, form?: unknown) => {
    native.calls.push(["source", job, handle, w, h]);
    native.forms.push([handle, bytes.length, form ?? null]);
  },
  gpuExportFrame: async (job: string, n: number, body: Uint8Array, vids: unknown, drop: unknown) => {
    native.calls.push(["frame", job, n, String.fromCharCode(...body.slice(0, 5)), vids, drop]);
    if (native.frameError && n === 1) throw native.frameError;
  },
  gpuExportEnd: async (job: string, abort: boolean) => (native.calls.push(["end", job, abort]), { path: "/x/film.mp4", fell_back: false, encoder: "libx264", smart: 0, smart_note: "", native: "", note: "", secs: 1 }),
}));
vi.mock("../../core/native/exports", () => ({ exportsApi: { deleteTemp: async () => 0 } }));
vi.mock("../../core/native/jobs", () => ({ cancelJob: vi.fn(async () => undefined), startExport: () => ({ job: "never", promise: new Promise(() => undefined) }) }));

import { emptyProject, normalizeClip, normalizeComposition, normalizeSource, normalizeTrack, type MontageProject, type WorkingTimeline } from "../../montage";
import { handleHash } from "../engine/handleHash";
import { stillHandle, Stills } from "./stills";
import { memoryIo } from "../../montage/export/fixture.test-util";
import { keysOf, nativeHandle, planNative, startNative } from "./gpuRoute";
import type { Exporter } from "../../editor/export/nested";
import type { ExportClip } from "../../montage/export/records";
import { runExport } from "../../editor/export/run";
import { DEFAULT_EXPORT_OPTIONS, type ExportSpec } from "../../montage/export/spec";

const tracks = [normalizeTrack({ id: "v1", kind: "video", name: "V" }), normalizeTrack({ id: "v2", kind: "video", name: "V2" })];
const settings = { features: { gpuEngine: { enabled: true, export: true } } };

function doc(clips: Record<string, unknown>[], sources = [normalizeSource({ id: "s", kind: "media", mediaId: "m", name: "clip.mp4", w: 1920, h: 1080, duration: 10, hasVideo: true })]): WorkingTimeline {
  const c = normalizeComposition({ id: "root", name: "root", w: 640, h: 360, fps: 25, tracks, clips: clips.map(normalizeClip) }, 0);
  return { ...c, sources, bins: [] };
}

const spec = (over: Partial<ExportSpec> = {}) => ({ w: 640, h: 360, fps: 25, total: 3 / 25, codec: "h264", alpha: false, depth: 8, fix: true, ...over }) as ExportSpec;

beforeEach(() => {
  native.calls.length = 0;
  native.forms.length = 0;
  native.adapter = "a";
  native.beginError = null;
  native.frameError = null;
});

describe("keys of the native clips", () => {
  it("keys a video clip by its id and leaves generators, stills, sequences and sound unkeyed", () => {
    const c = (over: Partial<ExportClip>) => ({ kind: "video", gen: null, still: false, seq: null, key: "id", ...over }) as ExportClip;
    expect(keysOf([c({}), c({ kind: "audio" }), c({ gen: { type: "solid", color: "#fff" } }), c({ still: true }), c({ seq: {} as never }), c({ key: undefined as never })])).toEqual(["id", "", "", "", "", ""]);
  });
});

describe("planNative", () => {
  const video = { id: "v", trackId: "v1", at: 0, in: 0, out: 5, sourceId: "s" };
  it("accepts frames of native clips and titles", async () => {
    expect(await planNative({ doc: doc([video, { id: "t", trackId: "v2", at: 0, in: 0, out: 5, gen: { type: "solid" } }]), spec: spec(), keys: ["v", ""], settings })).toEqual({ ok: true, frames: 3 });
  });

  it.each([
    ["a clip the native side does not decode", [video], [""], "v: no-source: media"],
    ["an effect on the page path", [{ ...video, effects: [{ id: "e", type: "blur", sigma: 2 }] }], ["v"], "v: fx-legacy: blur"],
  ])("refuses %s with the frame's reason", async (_, clips, keys, reason) => {
    expect(await planNative({ doc: doc(clips), spec: spec(), keys, settings })).toEqual({ ok: false, reason });
  });

  it("checks a long export in batches and stops when cancelled", async () => {
    let asked = 0;
    const long = planNative({ doc: doc([video]), spec: spec({ total: 10 }), keys: ["v"], settings, cancelled: () => ++asked > 2 });
    await expect(long).rejects.toThrow("cancelled");
    expect(asked).toBe(3);
  });
});

describe("startNative", () => {
  const prep = (d: WorkingTimeline, keys: string[]) => ({ doc: d, clips: [] as ExportClip[], adjust: [], keys });
  const title = { id: "t", trackId: "v2", at: 0, in: 0, out: 5, gen: { type: "solid", color: "#fff" } };
  const video = { id: "v", trackId: "v1", at: 0, in: 0, out: 5, sourceId: "s" };
  // Every picture read back has this alpha.
  const getContext = (alpha = 0) =>
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({
      scale() {},
      fillRect() {},
      save() {},
      restore() {},
      getImageData: (_x: number, _y: number, w: number, h: number) => {
        const data = new Uint8ClampedArray(w * h * 4);
        for (let i = 3; i < data.length; i += 4) data[i] = alpha;
        return { data };
      },
    } as never);

  it("sends begin, each changed picture once, every frame in order with its native clips, then end", async () => {
    const spy = getContext();
    const r = await startNative({ job: "J", prep: prep(doc([video, title]), ["v", ""]), spec: spec(), bits: 8, settings }).promise;
    spy.mockRestore();
    expect(r.path).toBe("/x/film.mp4");
    const kinds = native.calls.map((c) => c[0]);
    expect(kinds).toEqual(["begin", "source", "frame", "frame", "frame", "end"]);
    expect(native.calls[0]![1]).toMatchObject({ job: "J", keys: ["v", ""], bits: 8, frames: 3 });
    expect(native.calls[1]).toEqual(["source", "J", handleHash("g:t"), 640, 360]);
    const frames = native.calls.filter((c) => c[0] === "frame");
    expect(frames.map((f) => f[2])).toEqual([0, 1, 2]);
    expect(frames.every((f) => f[3] === "QNCF1")).toBe(true);
    expect(frames[0]![4]).toEqual([[nativeHandle("v"), "v"]]);
    expect(native.calls.at(-1)).toEqual(["end", "J", false]);
  });

  describe("with a still", () => {
    const pic = normalizeSource({ id: "p", kind: "still", mediaId: "pic", name: "pic.png", w: 320, h: 180, hasVideo: true });
    const withStill = (mediaId = "pic") => doc([{ id: "P", trackId: "v1", at: 0, in: 0, out: 5, sourceId: "p" }, title], [{ ...pic, mediaId }]);
    const decoded = () => Object.assign(document.createElement("canvas"), { width: 320, height: 180 });

    it("is accepted by the plan once decoded, and refused with the reason when the page cannot decode it", async () => {
      let decodes = 0;
      const stills = new Stills({ url: async (id) => id, decode: async (url) => (decodes++, url === "bad" ? Promise.reject(new Error("unknown format")) : decoded()) });
      expect(await planNative({ doc: withStill(), spec: spec(), keys: ["", ""], settings, stills })).toEqual({ ok: true, frames: 3 });
      expect(decodes).toBe(1);
      expect(await planNative({ doc: withStill("bad"), spec: spec(), keys: ["", ""], settings, stills })).toEqual({ ok: false, reason: "P: no-source: still (unknown format)" });
    });

    it("is decoded once, waited for, and sent once as a source picture under its handle", async () => {
      const spy = getContext();
      let decodes = 0;
      const stills = new Stills({ url: async (id) => id, decode: async () => (decodes++, decoded()) });
      await startNative({ job: "S", prep: prep(withStill(), ["", ""]), spec: spec(), bits: 8, settings, stills }).promise;
      spy.mockRestore();
      const sources = native.calls.filter((c) => c[0] === "source");
      expect(sources).toContainEqual(["source", "S", stillHandle(pic), 320, 180]);
      expect(sources).toHaveLength(2);
      expect(native.calls.filter((c) => c[0] === "frame")).toHaveLength(3);
      expect(decodes).toBe(1);
    });

    it("goes as 4:2:0 planes when an opaque JPEG on a hardware device, else as RGBA; a drawn title always as RGBA", async () => {
      const planes = { fmt: "yuv420p", matrix: 1, range: "pc" };
      const hardware = '{"name":"gpu","software":false}';
      const cases: [string, number, string, boolean][] = [
        ["photo.JPG", 255, hardware, true],
        ["photo.jpg", 255, '{"name":"llvmpipe","software":true}', false],
        ["photo.jpg", 255, "not json", false],
        ["photo.jpeg", 254, hardware, false],
        ["pic.png", 255, hardware, false],
      ];
      for (const [name, alpha, adapter, asPlanes] of cases) {
        native.forms.length = 0;
        native.adapter = adapter;
        const spy = getContext(alpha);
        const stills = new Stills({ url: async (id) => id, decode: async () => decoded() });
        const d = withStill();
        d.sources = [{ ...d.sources[0]!, name }];
        await startNative({ job: "Y", prep: prep(d, ["", ""]), spec: spec(), bits: 8, settings, stills }).promise;
        spy.mockRestore();
        expect(native.forms, `${name} ${adapter}`).toEqual(
          expect.arrayContaining([
            asPlanes ? [stillHandle(pic), 320 * 180 * 1.5, planes] : [stillHandle(pic), 320 * 180 * 4, null],
            [handleHash("g:t"), 640 * 360 * 4, null],
          ]),
        );
        expect(native.forms).toHaveLength(2);
      }
    });

    it("that cannot be decoded stops the export with the frame's reason", async () => {
      const stills = new Stills({ url: async (id) => id, decode: async () => Promise.reject(new Error("broken")) });
      await expect(startNative({ job: "B", prep: prep(withStill("bad"), ["", ""]), spec: spec(), bits: 8, settings, stills }).promise).rejects.toThrow("P: no-source: still");
      expect(native.calls.at(-1)).toEqual(["end", "B", true]);
    });
  });

  it("aborts the native export when its own loop fails and answers the loop's error", async () => {
    native.frameError = new Error("пачка: обрыв");
    await expect(startNative({ job: "K", prep: prep(doc([video]), ["v"]), spec: spec(), bits: 8, settings }).promise).rejects.toThrow("пачка: обрыв");
    expect(native.calls.at(-1)).toEqual(["end", "K", true]);
  });

  it("stops when cancelled", async () => {
    await expect(startNative({ job: "C", prep: prep(doc([video]), ["v"]), spec: spec(), bits: 8, settings, cancelled: () => true }).promise).rejects.toThrow("cancelled");
    expect(native.calls.map((c) => c[0])).toEqual(["begin", "end"]);
  });
});

describe("runExport on the GPU route", () => {
  const project = (clips: Record<string, unknown>[]): MontageProject => {
    const d = doc(clips);
    return { ...emptyProject(), sources: d.sources, timelines: [normalizeComposition({ id: "root", name: "root", w: 640, h: 360, fps: 25, tracks, clips: clips.map(normalizeClip) }, 0)] };
  };
  const ffmpegCalls: unknown[] = [];
  const ffmpeg: Exporter = (args) => (ffmpegCalls.push(args), { job: "f", promise: Promise.resolve({ path: "/x/ffmpeg.mp4", fell_back: false, encoder: "libx264", smart: null, smart_note: "" }) });
  const title = { id: "t", trackId: "v1", at: 0, in: 0, out: 0.2, gen: { type: "solid", color: "#fff" } };

  it("exports through the GPU when every frame compiles", async () => {
    const gpu = vi.fn(() => ({ job: "g", promise: Promise.resolve({ path: "/x/gpu.mp4", fell_back: false, encoder: "libx264", smart: 0, smart_note: "", native: "", note: "", secs: 1 }) }));
    ffmpegCalls.length = 0;
    const r = await runExport(project([title]), "root", { options: DEFAULT_EXPORT_OPTIONS, name: "film", io: memoryIo(), run: ffmpeg, settings, gpu }).promise;
    expect(r).toMatchObject({ path: "/x/gpu.mp4", route: "gpu", gpu_note: "" });
    expect(ffmpegCalls).toHaveLength(0);
    const args = (gpu.mock.calls[0] as unknown as [{ spec: ExportSpec }])[0];
    expect(args.spec.fix).toBe(true);
  });

  it.each([
    ["the plan refuses a page-path layer", [{ ...title, effects: [{ id: "e", type: "blur", sigma: 2 }] }], null, "t: fx-legacy: blur"],
    ["the native side has no device", [title], new Error("native: нет видеокарты"), "native: нет видеокарты"],
  ])("falls back to ffmpeg_export and says why when %s", async (_, clips, refusal, note) => {
    ffmpegCalls.length = 0;
    const gpu = vi.fn(() => ({ job: "g", promise: refusal ? Promise.reject(refusal) : new Promise<never>(() => undefined) }));
    const r = await runExport(project(clips), "root", { options: DEFAULT_EXPORT_OPTIONS, name: "film", io: memoryIo(), run: ffmpeg, settings, gpu }).promise;
    expect(r).toMatchObject({ path: "/x/ffmpeg.mp4", route: "ffmpeg", gpu_note: note });
    expect(ffmpegCalls).toHaveLength(1);
  });

  it("refuses a format only the GPU export writes with the reason", async () => {
    const r = runExport(project([{ ...title, effects: [{ id: "e", type: "blur", sigma: 2 }] }]), "root", { spec: { codec: "exr", quality: 1, hw: null, alpha: false, name: "f", profile: "", depth: 8, gop: 0, bitrate: null } as never, io: memoryIo(), run: ffmpeg, settings });
    await expect(r.promise).rejects.toThrow("t: fx-legacy: blur");
  });
});
