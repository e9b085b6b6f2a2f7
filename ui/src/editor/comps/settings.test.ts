import { describe, expect, it } from "vitest";
import { newComposition, normalizeSource, type MontageProject, type TimelineClip } from "../../montage";
import { emptyProject } from "../../montage";
import { applyCompSettings, createFromSettings } from "./apply";
import { choosePreset, findPreset, normalizeSettings, ratioLabel, savePreset, selectedPreset, typedSize, workingCopyOf, writeSettings } from "./settings";

const clip = (fields: Partial<TimelineClip>): TimelineClip => ({ id: "c1", trackId: "v1", at: 0, in: 0, out: 2, ...fields }) as TimelineClip;

function project(clips: TimelineClip[], comp: Record<string, unknown> = {}): MontageProject {
  const c = newComposition({ id: "k", name: "A", ...comp });
  const v1 = c.tracks.find((t) => t.kind === "video")!.id;
  return {
    ...emptyProject(),
    sources: [normalizeSource({ id: "s", kind: "media", mediaId: "m", name: "a.mp4", duration: 10, w: 1920, h: 1080, fps: 25, hasVideo: true })],
    timelines: [{ ...c, clips: clips.map((x) => ({ ...x, trackId: v1 })) }],
    openComps: ["k"],
    activeId: "k",
  };
}

describe("composition settings", () => {
  it.each([
    [1920, 1080, "16:9 · 2,07 Мп"],
    [1920, 804, "2,39:1 · 1,54 Мп"],
    [2048, 1080, "1,90:1 · 2,21 Мп"],
    [1080, 1920, "9:16 · 2,07 Мп"],
    [1000, 2390, "1:2,39 · 2,39 Мп"],
  ])("labels %s×%s as %s", (w, h, label) => expect(ratioLabel(w, h, "ru-RU")).toBe(label));

  it("makes typed sizes even and keeps the ratio under the lock", () => {
    expect(typedSize("w", 1001, 1920, 1080, false)).toEqual({ w: 1002, h: 1080 });
    expect(typedSize("w", 1280, 1920, 1080, true)).toEqual({ w: 1280, h: 720 });
    expect(typedSize("h", 3, 1920, 1080, true)).toEqual({ w: 28, h: 16 });
  });

  it("normalises a working copy, leaving defaults out of the stored record", () => {
    const wc = { ...workingCopyOf(null), w: Number.NaN, fps: 500, bg: "#000000", dropFrame: true, tcStart: 90000, anchor: "l" as const, mbSamples: 80, mbLimit: 20 };
    const n = normalizeSettings(wc);
    expect(n).toMatchObject({ w: 1920, fps: 240, bg: null, tcStart: 86400, anchor: "l", mbSamples: 64, mbLimit: 64 });
    expect(n.dropFrame).toBeUndefined();
    const written = writeSettings(newComposition({ name: "B", anchor: "r", keepRate: true }), { ...workingCopyOf(null), name: "  " });
    expect(written.name).toBe("B");
    expect("anchor" in written || "keepRate" in written).toBe(false);
  });

  it("chooses presets and keeps at most 50 own ones", () => {
    let own = savePreset([], 1000, 500, 24, 1);
    expect(own[0]).toMatchObject({ id: "c:1", label: "1000×500 · 24" });
    expect(selectedPreset(own, 1000, 500, 24)).toBe("c:1");
    expect(selectedPreset(own, 1080, 1080, 25)).toBe("b:sq");
    expect(selectedPreset(own, 1000, 500, 25)).toBe("custom");
    const wc = choosePreset({ ...workingCopyOf(null), fps: 29.97, dropFrame: true }, findPreset(own, "c:1")!);
    expect(wc).toMatchObject({ w: 1000, h: 500, fps: 24, dropFrame: false });
    for (let i = 2; i <= 51; i++) own = savePreset(own, 16, 16, 25, i);
    expect(own).toHaveLength(50);
    expect(own[0]!.id).toBe("c:2");
  });
});

describe("applying settings to a composition", () => {
  it("moves a clip at 1.02 s to 31/30 s at 30 fps and counts only keys that moved", () => {
    const keys = { opacity: [{ t: 0.5, v: 1, ki: "lin", eo: [0, 0], ei: [0, 0] }, { t: 1.02, v: 0, ki: "lin", eo: [0, 0], ei: [0, 0] }] };
    const p = project([clip({ at: 1.02, in: 0, out: 2, kf: keys as unknown as NonNullable<TimelineClip["kf"]> })]);
    const out = applyCompSettings(p, "k", { ...workingCopyOf(p.timelines[0]), fps: 30 });
    const c = out.project.timelines[0]!.clips[0]!;
    expect(c.at).toBeCloseTo(31 / 30, 9);
    expect(c.out).toBeCloseTo(2, 9);
    // 0.5 s of source lands at 1.5333 s, on the grid already; 1.02 s of source lands at 2.0533 s, off it.
    expect(c.kf!.opacity![0]!.t).toBe(0.5);
    expect(out.notice).toBe("Частота 25 → 30 · к кадру сдвинуто ключей: 1 · границ клипов: 1");
  });

  it("anchors layers on a size change and keeps the pixel size of footage, not of generated clips", () => {
    const p = project([clip({ id: "a", sourceId: "s", x: 0 }), clip({ id: "g", gen: { type: "solid" }, x: 5 }), clip({ id: "p", sourceId: "s", parentId: "a", x: 1 })]);
    const out = applyCompSettings(p, "k", { ...workingCopyOf(p.timelines[0]), w: 1080, h: 1080, anchor: "l" });
    const [a, g, child] = out.project.timelines[0]!.clips;
    expect(a!.x).toBe(420);
    expect(a!.y).toBe(0);
    expect(a!.scale).toBeCloseTo(1 / 0.5625, 6);
    expect(g!.x).toBe(425);
    expect(g!.scale).toBeUndefined();
    expect(child!.x).toBe(1);
    expect(out.notice).toBe("Размер 1920×1080 → 1080×1080");
  });

  it("gives no notice when nothing changed", () => {
    const p = project([]);
    expect(applyCompSettings(p, "k", { ...workingCopyOf(p.timelines[0]), name: "Новое" }).notice).toBeNull();
  });

  it("creates a composition with the track counts, opened and active", () => {
    const made = createFromSettings(project([]), { ...workingCopyOf(null), w: 1080, h: 1080, tracksV: 2, tracksA: 0 });
    const comp = made.project.timelines.find((c) => c.id === made.id)!;
    expect(made.project.activeId).toBe(made.id);
    expect(made.project.openComps).toContain(made.id);
    expect(comp).toMatchObject({ w: 1080, h: 1080, name: "Композиция 1" });
    expect(comp.tracks.map((t) => t.name)).toEqual(["Видео 1", "Видео 2"]);
  });
});
