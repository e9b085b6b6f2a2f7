import { describe, expect, it } from "vitest";
import { addMaterial, emptyProject, newComposition, normalizeSource, workingTimeline, type MontageProject } from "../montage";
import { applyCompFormat } from "./formatQuestion";

function withClip(src: { w: number; h: number }, comp: Record<string, unknown> = {}) {
  const c = newComposition({ id: "k", name: "A", ...comp });
  const project: MontageProject = {
    ...emptyProject(),
    sources: [normalizeSource({ id: "s", kind: "media", mediaId: "m", name: "a.mp4", duration: 10, w: src.w, h: src.h, fps: 30, hasVideo: true })],
    timelines: [c],
    openComps: ["k"],
    activeId: "k",
  };
  const tl = workingTimeline(project);
  const v1 = tl.tracks.find((t) => t.kind === "video")!.id;
  return addMaterial(tl, "s", v1, 0).tl;
}

describe("taking the composition to the clip's format", () => {
  // The clip that brought the question was scaled for the old frame; after the
  // change it must sit in the new frame as if it had been added there.
  it.each([
    ["a small clip, fit", { w: 640, h: 360 }, {}],
    ["a small clip, fill", { w: 640, h: 360 }, { fitNew: "fill" }],
    ["a portrait clip, fill", { w: 1080, h: 1920 }, { fitNew: "fill" }],
    ["a portrait clip, native pixels", { w: 1080, h: 1920 }, { fitNew: "none" }],
    ["a portrait clip, stretch", { w: 1080, h: 1920 }, { fitNew: "stretch" }],
  ])("%s ends at its natural scale, centred", (_name, src, comp) => {
    const tl = withClip(src, { ...comp, anchor: "tl" });
    const out = applyCompFormat(tl, { ...src, fps: 30 });
    expect(out).toMatchObject({ w: src.w, h: src.h, fps: 30 });
    const picture = out.clips.find((c) => out.tracks.find((t) => t.id === c.trackId)?.kind === "video")!;
    expect(picture.scale ?? 1).toBeCloseTo(1, 9);
    expect(picture.scaleY ?? picture.scale ?? 1).toBeCloseTo(1, 9);
    expect(picture.x ?? 0).toBe(0);
    expect(picture.y ?? 0).toBe(0);
  });

  it("keeps the dialog's rule for other footage and generated layers", () => {
    const tl = withClip({ w: 640, h: 360 });
    const other = normalizeSource({ id: "o", kind: "media", mediaId: "n", name: "b.mp4", duration: 10, w: 1920, h: 1080, fps: 30, hasVideo: true });
    const v2 = tl.tracks.filter((t) => t.kind === "video")[1]!.id;
    const seeded = { ...tl, sources: [...tl.sources, other], clips: [...tl.clips, { id: "b", trackId: v2, sourceId: "o", at: 0, in: 0, out: 2 }, { id: "g", trackId: v2, gen: { type: "solid" }, at: 3, in: 0, out: 2 }] } as typeof tl;
    const out = applyCompFormat(seeded, { w: 640, h: 360, fps: 30 });
    // A 1920×1080 layer keeps its size in pixels: a third of the fitted size.
    expect(out.clips.find((c) => c.id === "b")!.scale).toBeCloseTo(3, 9);
    expect(out.clips.find((c) => c.id === "g")!.scale).toBeUndefined();
  });
});
