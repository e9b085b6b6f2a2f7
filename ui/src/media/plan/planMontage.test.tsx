// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { frameDescAt } from "../../montage/effects/frameDesc";
import { clip, tl } from "../../montage/fixture.test-util";
import { mountRoot } from "../../testing/mountRoot";
import { useEngineLink, type EngineLink } from "./engineLink";
import { colourOf, montageEnv, scaleOf, StuckHold, Uploads, type MontageComp } from "./montageEnv";
import { PASS } from "../fx";
import { elementsIn, planMontage, type MontageViewProps } from "./planMontage";
import type { PackedFrame } from "./pack";
import { compileFrame } from "./compile";
import { handleHash } from "../engine/handleHash";
import { stillHandle, Stills } from "./stills";

vi.mock("../fx/pack", async (actual) => ({ ...(await actual<typeof import("../fx/pack")>()), packEffects: (await import("./fxMarker.test-util")).markerPackEffects }));

function fakeLink(over: Partial<EngineLink> = {}) {
  const sources = new Set<number>();
  const drawn: PackedFrame[] = [];
  const link: EngineLink & { drawn: PackedFrame[]; kept: number[][]; uploads: number } = {
    drawn,
    kept: [],
    uploads: 0,
    engineState: () => "ready",
    engineEpoch: () => 1,
    enginePressure: () => 0,
    engineFxCaps: () => ({ compute: false }),
    engineDraw: (p) => (drawn.push(p), { ok: true, ms: 1 }),
    engineSource: (h) => (link.uploads++, sources.add(h), [640, 360]),
    engineSourceHas: (h) => sources.has(h),
    engineKeep: (hs) => void link.kept.push(hs),
    engineSourceDrop: (hs) => hs.forEach((h) => sources.delete(h)),
    ...over,
  };
  return link;
}

afterEach(() => {
  useEngineLink(null);
});

describe("the montage environment", () => {
  it.each([
    [false, 0.5, 0, true, 1],
    [true, 0.5, 0, false, 0.5],
    [true, 1, 2, false, 0.5],
    [false, 1, 2, false, 0.5],
    [true, 0.25, 2, false, 0.25],
  ])("playing %s at quality %d under pressure %d: exact %s, k %d", (playing, q, pressure, exact, k) => {
    expect(scaleOf(playing, q, pressure)).toEqual({ exact, k });
  });

  it.each([
    [{}, { stage8: true, precision: 0, linear: false }],
    [{ depth: 16 as const }, { stage8: false, precision: 0, linear: false }],
    [{ depth: 32 as const, linear: true as const }, { stage8: false, precision: 1, linear: true }],
  ])("takes colour settings %j from the composition", (comp, colour) => {
    expect(colourOf(comp)).toEqual(colour);
  });

  it("uploads a page element once per version and epoch and keeps its size", () => {
    let epoch = 1;
    const link = fakeLink({ engineEpoch: () => epoch });
    const up = new Uploads(link);
    const el = document.createElement("canvas");
    up.begin();
    expect(up.upload(7, el, "a")).toEqual({ handle: 7, w: 640, h: 360 });
    expect(up.upload(7, el, "a")).toEqual({ handle: 7, w: 640, h: 360 });
    expect(link.uploads).toBe(1);
    up.upload(7, el, "b");
    expect(link.uploads).toBe(2);
    epoch = 2;
    up.begin();
    up.upload(7, el, "b");
    expect(link.uploads).toBe(3);
  });

  it("builds the frame number, the export switch and the matte source from the composition", () => {
    const comp = tl({ fps: 30, clips: [clip("m", "v2", 0, 10, { gen: { type: "solid" } }), clip("a", "v1", 0, 10, { gen: { type: "solid" }, trkMat: { from: "clip", type: "luma", srcId: "m" } })] }) as unknown as MontageComp;
    const link = fakeLink();
    const { env } = montageEnv(link, new Uploads(link), { comp, comps: [], t: 1.02, playing: false, quality: 1, exportSwitch: true, split: false, route: () => "gpu", elements: () => null });
    expect([env.frame, env.fix, env.exact]).toEqual([31, true, true]);
    expect(env.matteSource(comp.clips.find((c) => c.id === "a")!)?.clip.id).toBe("m");
  });
});

describe("stills in the montage view", () => {
  const sources = [{ id: "s", kind: "still" as const, mediaId: "pic", name: "pic.png", w: 640, h: 360, hasVideo: true }];
  const comp = tl({ w: 640, h: 360, sources, clips: [clip("m", "v2", 0, 10, { sourceId: "s" }), clip("a", "v1", 0, 10, { sourceId: "s", trkMat: { from: "clip", type: "luma", srcId: "m" } })] }) as unknown as MontageComp;
  const input = (stills: Stills, split = false) => ({ comp, comps: [], t: 1, playing: false, quality: 1, exportSwitch: false, split, route: () => "gpu" as const, elements: () => null, stills });

  it("draws a still and its use as a track matte from the decoded file, uploaded once per epoch; waits while it decodes", async () => {
    let epoch = 1;
    const link = fakeLink({ engineEpoch: () => epoch });
    const up = new Uploads(link);
    const bitmap = document.createElement("canvas");
    let finish: (p: HTMLCanvasElement) => void = () => undefined;
    const stills = new Stills({ url: async (id) => id, decode: () => new Promise((r) => (finish = r)) });
    const frame = () => {
      up.begin();
      const made = montageEnv(link, up, input(stills));
      return { r: compileFrame(frameDescAt(comp, 1, { refs: true }), made.env), again: made.again() };
    };
    const first = frame();
    expect([first.r.reason, first.again]).toEqual(["a: track-matte no-source: matte", true]);
    await new Promise((r) => setTimeout(r, 0));
    finish(Object.assign(bitmap, { width: 640, height: 360 }));
    await new Promise((r) => setTimeout(r, 0));
    const drawn = frame();
    expect([drawn.r.ok, drawn.again]).toEqual([true, false]);
    expect([...up.used]).toEqual([stillHandle(sources[0]!)]);
    expect(link.uploads).toBe(1);
    frame();
    expect(link.uploads).toBe(1);
    // A new epoch drops the decoded picture too: it is decoded and uploaded again.
    epoch = 2;
    expect(frame().again).toBe(true);
  });

  it("draws a still whose effects stay on the page from the decoded file, filtered", async () => {
    const link = fakeLink();
    const up = new Uploads(link);
    const stills = new Stills({ url: async (id) => id, decode: async () => Object.assign(document.createElement("canvas"), { width: 640, height: 360 }) });
    stills.peek(sources[0]! as never);
    await new Promise((r) => setTimeout(r, 0));
    const drawImage = vi.fn();
    const getContext = vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({ drawImage, filter: "" } as never);
    up.begin();
    const tex = montageEnv(link, up, input(stills, true)).env.legacySource!({ id: "a", kind: "still", parent: -1, flags: 0, extra: {} }, comp.clips[0]!, comp.sources[0]!, { id: "a", keyPrefix: "", t: 1, frame: 25 } as never);
    getContext.mockRestore();
    expect(tex).toEqual({ handle: handleHash("lg:m"), w: 640, h: 360 });
    expect(drawImage).toHaveBeenCalledTimes(1);
  });
});

describe("the page picture a layer is drawn from", () => {
  // A media clip's poster lies before its video in the page; the video is the picture only once it has a frame.
  const layer = (inner: string) => {
    const root = document.createElement("div");
    root.innerHTML = `<div data-layer="a">${inner}</div>`;
    return root;
  };
  const withFrame = (v: HTMLVideoElement | null, readyState: number, videoWidth: number) =>
    v && Object.defineProperties(v, { readyState: { value: readyState, configurable: true }, videoWidth: { value: videoWidth, configurable: true } });
  const both = `<img data-poster src="p.jpg"><video data-clip-video="a"></video>`;
  it.each([
    ["a video with a frame, over its poster", both, [2, 1920], "VIDEO"],
    ["a video that has not opened yet, over its poster", both, [0, 0], "IMG"],
    ["a video with its metadata only", both, [1, 1920], "IMG"],
    ["a video whose state is up but has no picture size", both, [2, 0], "IMG"],
    ["a frameless video without a poster (its drawer waits)", `<video></video>`, [0, 0], "VIDEO"],
    ["a still", `<img src="s.png">`, null, "IMG"],
    ["a canvas picture", `<canvas></canvas>`, null, "CANVAS"],
    ["no picture", ``, null, null],
  ] as const)("%s", (_name, inner, frame, want) => {
    const root = layer(inner);
    if (frame) withFrame(root.querySelector("video"), frame[0], frame[1]);
    expect(elementsIn(root)("a")?.tagName ?? null).toBe(want);
  });

  it("turns from the poster to the video as the video gets its frame, and to the poster again when it loses it", () => {
    const root = layer(both);
    const v = root.querySelector("video");
    const pick = () => elementsIn(root)("a")?.tagName;
    expect(pick()).toBe("IMG");
    withFrame(v, 4, 1920);
    expect(pick()).toBe("VIDEO");
    // A reloaded element (a fresh file, or the engine came back) starts without a frame.
    withFrame(v, 0, 0);
    expect(pick()).toBe("IMG");
  });
});

describe("the stuck hold", () => {
  it("holds for 2000 ms after 90 failed draws in a row, with the last reason", () => {
    const h = new StuckHold();
    for (let i = 0; i < 89; i++) h.note(false, "a: no-source: media", 0);
    h.note(true, "", 0);
    for (let i = 0; i < 89; i++) h.note(false, "x", 10);
    expect(h.held(10)).toBeNull();
    h.note(false, "", 10);
    expect(h.held(11)).toBe("stuck: no frame");
    expect(h.held(2009)).toBe("stuck: no frame");
    expect(h.held(2010)).toBeNull();
  });
});

describe("planMontage", () => {
  const view = mountRoot();
  const comp = tl({ w: 640, h: 360, clips: [clip("t", "v1", 0, 10, { gen: { type: "solid", color: "#fff" } }), clip("s", "v2", 0, 10, { gen: { type: "solid" }, rot: 90 })] }) as unknown as MontageComp;
  const props = (over: Partial<MontageViewProps> = {}): MontageViewProps => ({ comp, comps: [], t: 1, playing: false, quality: 1, exportSwitch: false, split: false, route: () => "gpu", boxW: 320, boxH: 180, legacy: <div data-legacy="1" />, onRepaint: () => {}, ...over });
  const desc = () => frameDescAt(comp, 1, { refs: true });

  it("answers not-ready while the engine is not ready", () => {
    expect(planMontage(desc(), props())).toEqual({ ok: false, reason: "not-ready: off" });
    useEngineLink(fakeLink({ engineState: () => "lost" }));
    expect(planMontage(desc(), props())).toEqual({ ok: false, reason: "not-ready: lost" });
  });

  it("refuses a frame whose dry compile fails with its reason", () => {
    useEngineLink(fakeLink());
    const withFx = tl({ clips: [clip("a", "v1", 0, 10, { gen: { type: "solid" }, effects: [{ id: "e", type: "blur", sigma: 3 }] })] }) as unknown as MontageComp;
    expect(planMontage(frameDescAt(withFx, 1, { refs: true }), props({ comp: withFx, route: () => "legacy" }))).toEqual({ ok: false, reason: "a: fx-legacy: blur" });
  });

  it("takes a track matte from the composition in its dry compile", () => {
    useEngineLink(fakeLink());
    const matted = tl({ clips: [clip("m", "v2", 0, 10, { gen: { type: "solid" } }), clip("a", "v1", 0, 10, { gen: { type: "solid" }, trkMat: { from: "clip", type: "luma", srcId: "m" } })] }) as unknown as MontageComp;
    const answer = planMontage(frameDescAt(matted, 1, { refs: true }), props({ comp: matted }));
    expect(answer.ok && answer.layers.find((l) => l.id === "a")?.route).toBe("gpu");
  });

  it("mounts the canvas naming each layer's route over the hidden page drawing, and draws through the engine", () => {
    const link = fakeLink();
    useEngineLink(link);
    const getContext = vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({ scale() {}, fillRect() {}, save() {}, restore() {}, beginPath() {}, fill() {}, fillText() {}, measureText: () => ({ width: 1 }) } as never);
    const answer = planMontage(desc(), props());
    expect(answer.ok).toBe(true);
    if (!answer.ok) return;
    view.render(<>{answer.element}</>);
    const canvas = view.host.querySelector("canvas[data-gpu-frame='montage']")!;
    expect(canvas.getAttribute("data-gpu-layers")).toBe("t:gpu s:gpu");
    expect(view.host.querySelector("[data-legacy='1']")).not.toBeNull();
    expect(link.drawn).toHaveLength(1);
    const meta = link.drawn[0]!.meta;
    expect([meta[1], meta[2]]).toEqual([640, 360]);
    expect(link.kept.at(-1)!.length).toBe(2);
    getContext.mockRestore();
    expect(PASS.rotate).toBe(38);
  });
});
