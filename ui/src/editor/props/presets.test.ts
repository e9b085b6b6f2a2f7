import { describe, expect, it } from "vitest";
import type { KestrixDocument } from "../../core/model/types";
import type { TimelineClip } from "../../montage/clip";
import { normalizeKeys, type Keyframe } from "../../montage/params/keyframes";
import {
  applicablePresets,
  applyPreset,
  documentPresetAccess,
  droppedPreset,
  MAX_KEY_PRESETS,
  normalizePreset,
  presetFromKeys,
  presetName,
  presetStore,
  removeAppliedPreset,
  rescaleAppliedPreset,
  setPresetDrag,
  type AnimationPreset,
} from "./presets";

const keys = (...pairs: [number, number][]) => normalizeKeys(pairs.map(([t, v]) => ({ t, v, ki: "bez" })))!;
const clip = (over: Partial<TimelineClip> = {}): TimelineClip => ({ id: "c", at: 0, in: 0, out: 20, ...over });
const apply = (c: TimelineClip, patch: Partial<TimelineClip>) => ({ ...c, ...patch });
const values = (c: TimelineClip, p: string) => c.kf![p]!.map((k) => k.v);

const saved = (): AnimationPreset => presetFromKeys([{ clip: clip({ kf: { x: keys([0, 100], [1, 300]) } }), params: ["x"] }], "Прыжок")!;

describe("saving a preset", () => {
  it("stores keys relative to the first key and the start", () => {
    const c = clip({ kf: { x: keys([2, 100], [3, 300]), opacity: keys([2.5, 1], [4, 0]) } });
    const p = presetFromKeys([{ clip: c, params: ["x", "opacity"] }], "")!;
    expect(p.label).toBe("Моя анимация");
    expect(p.dur).toBe(2);
    expect(p.params.map((e) => [e.param, e.base, e.keys.map((k) => [k.t, k.dv])])).toEqual([
      ["x", 100, [[0, 0], [1, 200]]],
      ["opacity", 1, [[0.5, 0], [2, -1]]],
    ]);
  });

  it("takes only the selected times, skips a parameter given twice and counts it", () => {
    const a = clip({ kf: { x: keys([0, 0], [1, 5], [2, 9]) } });
    const b = clip({ id: "b", kf: { x: keys([0, 1]) } });
    const p = presetFromKeys([{ clip: a, params: ["x"], times: [1, 2] }, { clip: b, params: ["x"] }], "Сдвиг")!;
    expect(p.params[0]!.keys.map((k) => [k.t, k.dv])).toEqual([[0, 0], [1, 4]]);
    expect(p.dropped).toBe(1);
  });

  it("gives no preset without keys", () => {
    expect(presetFromKeys([{ clip: clip(), params: ["x"] }], "Пусто")).toBeUndefined();
  });
});

describe("applying", () => {
  it.each([
    [100, [50, 250]],
    [50, [50, 150]],
  ])("x keys (0, 100), (1, 300) applied where x is 50 at %i %%", (scale, want) => {
    const c = clip({ x: 50 });
    const preset = saved();
    const out = apply(c, applyPreset(c, preset, 4, scale));
    expect(values(out, "x")).toEqual(want);
    expect(out.kf!.x!.map((k) => k.t)).toEqual([4, 5]);
    expect(out.kfPre![0]).toMatchObject({ presetId: preset.id, at: 4, scale, params: [{ param: "x", base: 50 }] });
  });

  it("rescaling keeps a moved key's time; a changed key count rebuilds from the start", () => {
    const c = clip({ x: 50 });
    const applied = apply(c, applyPreset(c, saved(), 4));
    const id = applied.kfPre![0]!.id;
    const moved = apply(applied, { kf: { x: applied.kf!.x!.map((k, j) => (j === 1 ? { ...k, t: 6 } : k)) } });
    const half = apply(moved, rescaleAppliedPreset(moved, id, 50));
    expect(half.kf!.x!.map((k) => [k.t, k.v])).toEqual([[4, 50], [6, 150]]);
    expect(half.kfPre![0]!.scale).toBe(50);
    const extra = apply(moved, { kf: { x: [...moved.kf!.x!, { ...moved.kf!.x![1]!, t: 9 }] as Keyframe[] } });
    expect(apply(extra, rescaleAppliedPreset(extra, id, 200)).kf!.x!.map((k) => [k.t, k.v])).toEqual([[4, 50], [5, 450]]);
  });

  it("removing an applied preset removes its keys and its entry", () => {
    const c = clip({ x: 50 });
    const applied = apply(c, applyPreset(c, saved(), 4));
    const patch = removeAppliedPreset(applied, applied.kfPre![0]!.id);
    expect(patch.kf).toBeNull();
    expect(patch.kfPre).toBeNull();
  });

  it("offers a preset only where every parameter exists", () => {
    const withGone = { ...saved(), params: [...saved().params, { param: "fx.nope.amount", label: "?", base: 0, keys: [{ t: 0, dv: 0, ki: "bez" as const, eo: [0.333, 0] as [number, number], ei: [0.667, 1] as [number, number] }] }] };
    const presets = [saved(), withGone];
    expect(applicablePresets(presets, clip()).length).toBe(1);
    expect(applicablePresets(presets, clip(), ["y"]).length).toBe(0);
  });
});

describe("dragging a preset", () => {
  it("carries the preset's id under its own type and finds it on drop", () => {
    const store = new Map<string, string>();
    const data = { setData: (k: string, v: string) => void store.set(k, v), getData: (k: string) => store.get(k) ?? "" };
    const p = saved();
    setPresetDrag(data, p);
    expect([...store.keys()]).toEqual(["application/x-qn-keypreset"]);
    expect(droppedPreset(data, [p])).toBe(p);
    expect(droppedPreset({ ...data, getData: () => "" }, [p])).toBeUndefined();
  });
});

describe("the store", () => {
  const memory = () => {
    let stored: unknown = [];
    return presetStore({ read: () => stored, write: (list) => (stored = list) });
  };

  it("keeps at most 200, newest first; an existing id replaces and moves to the front", () => {
    const store = memory();
    const p = saved();
    for (let j = 0; j < MAX_KEY_PRESETS + 5; j++) store.add({ ...p, id: `p${j}`, label: `П ${j}` });
    expect(store.list().length).toBe(MAX_KEY_PRESETS);
    expect(store.list()[0]!.id).toBe(`p${MAX_KEY_PRESETS + 4}`);
    store.add({ ...p, id: "p100", label: "Новое" });
    expect(store.list().length).toBe(MAX_KEY_PRESETS);
    expect(store.list()[0]).toMatchObject({ id: "p100", label: "Новое" });
    expect(store.list().filter((x) => x.id === "p100").length).toBe(1);
    store.rename("p100", "  Другое ");
    store.remove("p101");
    expect(store.list()[0]!.label).toBe("Другое");
    expect(store.list().some((x) => x.id === "p101")).toBe(false);
  });

  it("keeps the list in the document's settings with an undo step per change", () => {
    let doc = { settings: { keyPresets: [] as unknown[], other: 1 } } as unknown as KestrixDocument;
    const undo: string[] = [];
    const store = presetStore(
      documentPresetAccess({
        getState: () => ({
          data: doc,
          pushUndo: (label) => void undo.push(label),
          quickSave: (next) => (doc = next(doc)),
        }),
      }),
    );
    store.add(saved());
    expect(store.list()).toHaveLength(1);
    expect((doc.settings as Record<string, unknown>).other).toBe(1);
    expect(undo).toEqual(["Пресеты анимации"]);
  });

  it.each([
    ["an empty label", "", "Анимация"],
    ["the joined parameter labels", "Позиция X", "Анимация"],
    ["its own label", "Прыжок", "Прыжок"],
  ])("reads %s", (_, label, want) => {
    const raw = { id: "a", label, dur: 0, params: [{ param: "x", label: "Позиция X", base: 0, keys: [{ t: 2, dv: 1, ki: "weird" }, { t: 1, dv: NaN }] }] };
    const p = normalizePreset(raw)!;
    expect(p.label).toBe(want);
    expect(p.dur).toBe(2);
    expect(p.params[0]!.keys.map((k) => [k.t, k.dv, k.ki])).toEqual([[1, 0, "bez"], [2, 1, "bez"]]);
  });

  it("drops a preset without keyed parameters", () => {
    expect(normalizePreset({ id: "a", params: [{ param: "x", keys: [] }] })).toBeUndefined();
  });

  it.each([
    [[], "Моя анимация 1"],
    [["Моя анимация 1", "Моя анимация 3"], "Моя анимация 2"],
    [["Моя анимация 1", "Моя анимация 2"], "Моя анимация 3"],
  ])("presetName after %o", (existing, want) => {
    expect(presetName(existing, "Моя анимация")).toBe(want);
  });
});
