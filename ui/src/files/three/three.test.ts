// The 3D area's pure parts: scene document, formats and limits, camera math,
// saved poses, glTF flattening, model numbers and the hand-off scripts.
import { afterEach, describe, expect, it, vi } from "vitest";
import { getUiPrefs, loadUiPrefs, saveSceneView } from "../../core/settings/ui";
import { importFileOf, importScript } from "./blenderScripts";
import { drag, fitBounds, gridScale, navAction, startOrbit, wheel, type NavPreset } from "./camera";
import { flatName, flattenGltf, gltfRefs } from "./gltfRefs";
import { modelDefaults, sizeRefusal, trisText, trisVerdict, unitFactor } from "./modelFormats";
import { poseSaver } from "./poses";
import { addModel, normalizeScene, patchModel, removeModel, type SceneDoc } from "./scene";
import { scaleInfo } from "./modelPanel";

describe("scene document", () => {
  it("normalises models and keeps unknown keys", () => {
    const scene = normalizeScene({
      v: 7,
      extra: { a: 1 },
      objects: [
        { name: "no media" },
        { id: "a", mediaId: 5, name: 3, pos: [1, "x", null], rot: "no", scale: -2, unit: "mm", up: "y", hidden: 1 },
        { mediaId: "m2", scale: 2.5, up: "q" },
      ],
      activeId: "gone",
    });
    expect(scene.v).toBe(1);
    expect(scene.extra).toEqual({ a: 1 });
    expect(scene.objects).toHaveLength(2);
    expect(scene.objects[0]).toEqual({ id: "a", mediaId: "5", name: "3", pos: [1, 0, 0], rot: [0, 0, 0], scale: 1, unit: "mm", up: "y", hidden: false });
    expect(scene.objects[1]).toMatchObject({ mediaId: "m2", scale: 2.5, unit: null, up: "z" });
    expect(scene.objects[1]?.id).toMatch(/^[0-9a-z]+$/);
    expect(scene.activeId).toBe(scene.objects[1]?.id);
  });

  it.each([
    ["broken text", "{", { v: 1, objects: [], activeId: null }],
    ["null", null, { v: 1, objects: [], activeId: null }],
    ["active kept", { objects: [{ id: "x", mediaId: "m" }, { id: "y", mediaId: "n" }], activeId: "x" }, { activeId: "x" }],
  ])("%s", (_, input, want) => {
    expect(normalizeScene(input)).toMatchObject(want);
  });

  it("adds with the format's defaults, refuses what is no model, and removes", () => {
    let scene: SceneDoc = normalizeScene(null);
    const glb = addModel(scene, { id: "m1", name: "car.GLB", size: 1000 }) as SceneDoc;
    expect(glb.objects[0]).toMatchObject({ mediaId: "m1", unit: "m", up: "y", scale: 1, pos: [0, 0, 0] });
    scene = addModel(glb, { id: "m2", name: "part.stl" }) as SceneDoc;
    expect(scene.objects[1]).toMatchObject({ unit: null, up: "z" });
    expect(scene.activeId).toBe(scene.objects[1]?.id);
    expect(addModel(scene, { id: "x", name: "photo.png" })).toBe("«photo.png» — не модель.");
    expect(addModel(scene, { id: "x", name: "a.usdz" })).toMatch(/^USD пока в разработке/);
    expect(addModel(scene, { id: "x", name: "big.obj", size: 101 * 1024 * 1024 })).toBe(
      "Файл в 101 МБ — тяжелее предела в 100 МБ. Здесь не открываем: смотреть его быстрее в Blender.",
    );
    const patched = patchModel(scene, scene.objects[1]!.id, { scale: 0, unit: "mm" });
    expect(patched.objects[1]).toMatchObject({ scale: 1, unit: "mm" });
    const removed = removeModel(scene, scene.objects[1]!.id);
    expect(removed.objects).toHaveLength(1);
    expect(removed.activeId).toBe(glb.objects[0]?.id);
  });
});

describe("formats and limits", () => {
  it.each([
    ["a.glb", "m", "y"],
    ["a.gltf", "m", "y"],
    ["a.fbx", null, "y"],
    ["a.obj", null, "y"],
    ["a.stl", null, "z"],
    ["a.ply", null, "z"],
    ["a.blend", null, "z"],
  ])("%s takes unit %s and up %s", (name, unit, up) => {
    expect(modelDefaults(name)).toEqual({ unit, up });
  });

  it.each([
    ["m", 1],
    ["cm", 0.01],
    ["mm", 0.001],
    ["in", 0.0254],
    ["ft", 1],
    [null, 1],
  ])("unit %s scales by %s", (unit, f) => expect(unitFactor(unit)).toBe(f));

  it.each([
    [1_400_000, { open: true, ask: false }],
    [1_600_000, { open: true, ask: true }],
    [2_100_000, { open: false, ask: false }],
  ])("%s triangles", (tris, want) => {
    expect(trisVerdict(tris)).toMatchObject({ ...want, tris });
  });

  it("names the limit in the refusal", () => {
    expect(trisVerdict(2_100_000).why).toBe("В модели 2.1 млн треугольников — больше предела в 2 млн. Здесь не открываем: окно на ней встанет.");
    expect(trisVerdict(1_600_000).why).toBe("Модель тяжёлая: 1.6 млн треугольников. Открыть здесь или сразу в Blender?");
    expect(sizeRefusal(100 * 1024 * 1024)).toBeNull();
  });

  it.each([
    [12, "12"],
    [9_999, "9999"],
    [10_500, "10 тыс."],
    [999_999, "999 тыс."],
    [1_000_000, "1 млн"],
    [1_250_000, "1.3 млн"],
  ])("%s triangles read %s", (n, text) => expect(trisText(n)).toBe(text));
});

describe("camera", () => {
  it("fits the bounds and scales the grid to their size", () => {
    const fit = fitBounds({ min: [-1, 0, -1], max: [1, 2, 1] });
    const radius = Math.sqrt(12) / 2;
    expect(fit.orbit).toMatchObject({ theta: 0.9, phi: 1.1, tx: 0, ty: 1, tz: 0 });
    expect(fit.orbit.dist).toBeCloseTo((radius / Math.sin((22.5 * Math.PI) / 180)) * 1.25, 9);
    expect(fit.gridY).toBe(0);
    expect(fitBounds({ min: [0, 0, 0], max: [0, 0, 0] }).orbit.dist).toBeCloseTo((0.05 / Math.sin((22.5 * Math.PI) / 180)) * 1.25, 9);
  });

  it.each([
    [0.05, 0.01],
    [5, 1],
    [40, 10],
    [120, 10],
    [200, 100],
    [0, 0.000001],
  ])("grid scale for radius %s is %s", (r, s) => expect(gridScale(r)).toBeCloseTo(s, 12));

  const presets: [NavPreset, number, Record<string, boolean>, string | null][] = [
    ["blender", 1, {}, "orbit"],
    ["blender", 1, { shift: true }, "pan"],
    ["blender", 1, { ctrl: true }, "dolly"],
    ["blender", 0, {}, null],
    ["maya", 0, { alt: true }, "orbit"],
    ["maya", 1, { alt: true }, "pan"],
    ["maya", 2, { alt: true }, "dolly"],
    ["maya", 1, {}, "pan"],
    ["maya", 0, {}, null],
    ["c4d", 1, {}, "orbit"],
    ["c4d", 1, { alt: true }, "orbit"],
    ["c4d", 0, { alt: true }, "pan"],
    ["c4d", 1, { shift: true }, "pan"],
    ["c4d", 2, { alt: true }, "dolly"],
    ["houdini", 0, { alt: true }, "orbit"],
    ["houdini", 1, { alt: true }, "pan"],
    ["houdini", 2, { alt: true }, "dolly"],
    ["houdini", 1, {}, null],
  ];
  it.each(presets)("%s button %s %o does %s", (preset, button, mods, action) => {
    expect(navAction(preset, button, mods)).toBe(action);
  });

  it("orbits, pans, dollies and wheels", () => {
    const o = startOrbit();
    expect(drag(o, "orbit", 10, 5)).toMatchObject({ theta: 0.9 - 0.08, phi: 1 - 0.04 });
    expect(drag(o, "orbit", 0, 1000).phi).toBeCloseTo(0.03, 12);
    expect(drag(o, "orbit", 0, -1000).phi).toBeCloseTo(Math.PI - 0.03, 12);
    const pan = drag({ ...o, theta: 0, phi: Math.PI / 2 }, "pan", 10, 20);
    // Looking along −Z: right is +X, up is +Y; k = 6 × 0.0016.
    expect(pan.tx).toBeCloseTo(-10 * 6 * 0.0016, 12);
    expect(pan.ty).toBeCloseTo(20 * 6 * 0.0016, 12);
    expect(pan.tz).toBeCloseTo(0, 12);
    expect(drag(o, "dolly", 0, 50).dist).toBeCloseTo(6 * 1.2, 12);
    expect(drag(o, "dolly", 0, -10_000).dist).toBe(0.02);
    expect(wheel(o, 100).dist).toBeCloseTo(6 * 1.12, 12);
    expect(wheel(o, -3).dist).toBeCloseTo(6 / 1.12, 12);
  });
});

describe("saved poses", () => {
  afterEach(() => vi.useRealTimers());
  const pose = (i: number) => ({ theta: i, phi: 1, dist: 2, tx: 0, ty: 0, tz: 0 });

  it("keeps 60 scenes, the 61st dropping the oldest, a saved one moving to the newest place", () => {
    loadUiPrefs({ lang: "ru" });
    for (let i = 0; i < 60; i++) saveSceneView(`s${i}`, pose(i));
    saveSceneView("s0", pose(100));
    saveSceneView("s60", pose(60));
    const keys = Object.keys(getUiPrefs().d3Views as object);
    expect(keys).toHaveLength(60);
    expect(keys).not.toContain("s1");
    expect(keys.slice(-2)).toEqual(["s0", "s60"]);
  });

  it("writes 400 ms after the last change", () => {
    vi.useFakeTimers();
    const save = vi.fn();
    const saver = poseSaver("p", save);
    saver.changed(pose(1));
    vi.advanceTimersByTime(300);
    saver.changed(pose(2));
    vi.advanceTimersByTime(399);
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(save).toHaveBeenCalledExactlyOnceWith("p", pose(2));
  });
});

describe("glTF references", () => {
  const gltf = JSON.stringify({
    buffers: [{ uri: "./a/b.bin" }, { uri: "data:application/octet-stream;base64,AA==" }],
    images: [{ uri: "tex%20one.png" }, { uri: "https://x/y.png" }, { uri: "./a/b.bin" }, { uri: "..\\up.png" }],
  });

  it("lists the outside files once, decoded", () => {
    expect(gltfRefs(JSON.parse(gltf))).toEqual(["./a/b.bin", "tex one.png", "..\\up.png"]);
  });

  it.each([
    ["./a/b.png", "a_b.png"],
    ["a//b\\\\c.png", "a_b_c.png"],
    ["plain.bin", "plain.bin"],
  ])("%s flattens to %s", (ref, flat) => expect(flatName(ref)).toBe(flat));

  it("rewrites the dropped references and names the missing ones", () => {
    const out = flattenGltf(gltf, "scene/model.gltf", new Set(["scene/a/b.bin", "scene/tex one.png", "scene/model.gltf"]));
    expect(out.files).toEqual([
      { rel: "scene/a/b.bin", flat: "a_b.bin" },
      { rel: "scene/tex one.png", flat: "tex one.png" },
    ]);
    expect(out.missing).toEqual(["..\\up.png"]);
    const json = JSON.parse(out.text);
    expect(json.buffers[0].uri).toBe("a_b.bin");
    expect(json.images[0].uri).toBe("tex%20one.png");
    expect(json.images[2].uri).toBe("a_b.bin");
    expect(json.buffers[1].uri).toMatch(/^data:/);
  });
});

describe("hand-off scripts", () => {
  const decoded = (code: string): unknown => {
    const b64 = /b64decode\("([A-Za-z0-9+/=]*)"\)/.exec(code)?.[1] ?? "";
    return JSON.parse(new TextDecoder().decode(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))));
  };

  it.each([
    ["a.glb", "y", ["import_scene.gltf"], 0, null],
    ["a.gltf", "z", ["import_scene.gltf"], 0, null],
    ["a.fbx", "y", ["import_scene.fbx"], 0, null],
    ["a.obj", "y", ["wm.obj_import", "import_scene.obj"], Math.PI / 2, "Y"],
    ["a.obj", "z", ["wm.obj_import", "import_scene.obj"], 0, "Z"],
    ["a.stl", "y", ["wm.stl_import", "import_mesh.stl"], Math.PI / 2, "Y"],
    ["a.ply", "z", ["wm.ply_import", "import_mesh.ply"], 0, "Z"],
    ["a.usdc", "z", ["wm.usd_import"], 0, null],
  ] as const)("%s up %s", (path, up, ops, rotX, axis) => {
    expect(importFileOf(path, up)).toEqual({ path, ops, rotX, axis });
  });

  it("carries every value unchanged and keeps it out of the code", () => {
    const path = `/tmp/Модели/тест "q' \\x\nz.obj`;
    const code = importScript([importFileOf(path, "y")!], 0.001, `Кол "1"`);
    expect(decoded(code)).toEqual({ files: [{ path, ops: ["wm.obj_import", "import_scene.obj"], rotX: Math.PI / 2, axis: "Y" }], scale: 0.001, collection: `Кол "1"` });
    expect(code).not.toContain("Модели");
    expect(code).not.toContain("Кол");
    expect(importFileOf("a.png", "z")).toBeNull();
  });
});

describe("the active model's scale", () => {
  const summary = (x: number, y: number, z: number) => ({ tris: 12, meshes: 1, materials: 1, dims: { x, y, z }, center: { x: 0, y: 0, z: 0 }, verdict: trisVerdict(12) });
  const model = (name: string, unit: string | null, up: "y" | "z" = "z") => ({ id: "a", mediaId: "m", name, pos: [0, 0, 0] as [number, number, number], rot: [0, 0, 0] as [number, number, number], scale: 1, unit, up, hidden: false });

  it.each([
    ["120 m in its units", model("a.stl", "m"), summary(120, 3, 2), "В Blender будет:", "120 × 3.00 × 2.00 м", "Похоже на чужие единицы: модель больше пятидесяти метров."],
    ["a 10 mm part", model("a.stl", "mm"), summary(10, 5, 1), "В Blender будет:", "0.010 × 0.005 × 0.001 м", "Похоже на чужие единицы: модель меньше двух сантиметров."],
    ["a Y-up file swaps Y and Z", model("a.obj", "cm", "y"), summary(200, 150, 50), "В Blender будет:", "2.00 × 0.50 × 1.50 м", ""],
    ["an STL without a unit", model("a.stl", null), summary(1, 2, 3), "Габариты в единицах файла", "1.00 × 2.00 × 3.00", "Единицы не определены. Из CAD этот формат почти всегда приходит в миллиметрах."],
    ["a PLY without a unit", model("a.ply", null), summary(1, 2, 3), "Габариты в единицах файла", "1.00 × 2.00 × 3.00", "Единицы не определены. Выберите, в чём считал тот, кто это делал, — и здесь появятся метры."],
  ])("%s", (_, m, s, title, size, note) => {
    expect(scaleInfo(m, s)).toEqual({ title, size, note, warn: note.startsWith("Похоже") });
  });
});
