// The reference scenes that the golden and GPU plans render, shoot and
// export. Ids, sizes, colours and descriptions are carried by the reports and
// the file names, so they are fixed here.
import { addEffect, shapeOutline } from "../../canvas";
import { generatorDef } from "../../montage/effects/generators";
import { normalizeComposition, normalizeSource } from "../../montage/normalize";
import { groupLayers } from "../../montage/ops/layers";
import { addTransition } from "../../montage/ops/transitions";
import type { WorkingTimeline } from "../../montage/types";
import { type Board } from "./boards";
import { source, track, type TimelineDoc } from "./timelines";

type Rec = Record<string, unknown>;

export const GOLDEN = { w: 1280, h: 720, fps: 25 } as const;
export const COMP = { w: 640, h: 360, fps: 25 } as const;
export const GOLDEN_AT = 12 / 25;
export const COMP_AT = 12 / 25;

export interface MontageScene {
  id: string;
  what: string;
  doc: TimelineDoc;
  shots: number[];
}

export interface Cell {
  id: string;
  what: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface CanvasScene {
  id: string;
  what: string;
  doc: Board;
  cells: Cell[];
}

export interface GoldenMedia {
  clipA: string;
  clipB: string;
}

interface Frame {
  w: number;
  h: number;
  fps: number;
}

/** What a piece of a composition puts on its two tracks. */
interface Piece {
  clips: Rec[];
  adjust: Rec[];
}

const SHAPE_STROKE = "#151311";

const mediaSources = (m: GoldenMedia): Rec[] => [source("sA", m.clipA, 2, 1280, 720, false), source("sB", m.clipB, 2, 1280, 720, false)];

const clipOf = (id: string, trackId: string, sourceId: string, extra: Rec = {}): Rec => ({ id, trackId, sourceId, at: 0, in: 0, out: 1, muted: true, scale: 1, ...extra });

/** A generator's default clip for the frame, one second long, with the fields given on top. */
function genClip(type: string, id: string, trackId: string, frame: Frame, gen: Rec, extra: Rec = {}): Rec {
  const def = generatorDef(type);
  const base = def ? def.makeClip(def.defaults, 0, frame) : { at: 0, in: 0, out: 1, gen: { type } };
  return { ...base, id, trackId, at: 0, in: 0, out: 1, gen: { ...(base.gen as Rec), ...gen }, ...extra };
}

/** A shape over the box (x0, y0)–(x1, y1) of the frame; the clip's offset centres it there. */
function shapeClip(id: string, trackId: string, frame: Frame, kind: "rect" | "ellipse", box: [number, number, number, number], fill: string, strokeW: number, extra: Rec = {}): Rec {
  const [x0, y0, x1, y1] = box;
  const gen = { kind, w: x1 - x0, h: y1 - y0, fill: { color: fill, opacity: 1 }, stroke: { color: SHAPE_STROKE, width: strokeW, opacity: 1 } };
  return genClip("shape", id, trackId, frame, gen, { x: (x0 + x1) / 2 - frame.w / 2, y: (y0 + y1) / 2 - frame.h / 2, ...extra });
}

const textClip = (id: string, trackId: string, frame: Frame, text: string, size: number, extra: Rec = {}): Rec => genClip("text", id, trackId, frame, { text, size }, extra);

const fx = (type: string, fields: Rec): Rec => ({ id: `fx_${type}`, type, on: true, ...fields });

function mask(id: string, shape: "rect" | "ellipse", box: [number, number, number, number], extra: Rec = {}): Rec {
  const [x0, y0, x1, y1] = box;
  return { id, shape, mode: "add", invert: false, feather: 0, expand: 0, opacity: 100, x: x0, y: y0, w: x1 - x0, h: y1 - y0, ...extra };
}

const adjustSpan = (id: string, above: string, effects: Rec[], extra: Rec = {}): Rec => ({ id, above, scope: "all", at: 0, in: 0, out: 1, effects, masks: [], color: null, ...extra });

const videoTracks = (n: number): Rec[] => Array.from({ length: n }, (_, i) => track(`v${i}`, `Видео ${i + 1}`));

function timelineDoc(id: string, name: string, frame: Frame, sources: Rec[], tracks: Rec[], piece: Piece, more: Rec = {}): TimelineDoc {
  const tl = { id, name, fps: frame.fps, w: frame.w, h: frame.h, snap: true, tracks, clips: piece.clips, adjust: piece.adjust, transitions: [], ...more };
  return { v: 2, sources, bins: [], timelines: [tl], activeId: id, openComps: [id] };
}

// The golden montage pieces, each on tracks v0 (below) and v1 (above).
const G = GOLDEN;
const PIECES: readonly [string, string, () => Piece][] = [
  ["m01-video-color", "видео с цветокоррекцией (экспозиция, контраст, насыщенность)", () => ({ clips: [clipOf("a", "v0", "sA", { effects: [fx("color", { exposure: 0.3, contrast: 0.2, saturation: 0.25 })] })], adjust: [] })],
  ["m02-video-blur", "видео с размытием (CSS-путь окна)", () => ({ clips: [clipOf("a", "v0", "sA", { effects: [fx("blur", { sigma: 6 })] })], adjust: [] })],
  ["m03-video-chroma", "видео с хроматической аберрацией (шейдерный путь окна)", () => ({ clips: [clipOf("a", "v0", "sA", { effects: [fx("chroma", { amount: 8 })] })], adjust: [] })],
  [
    "m04-video-under-adjust",
    "видео под корректирующим слоем (цвет)",
    () => ({ clips: [clipOf("a", "v0", "sA")], adjust: [adjustSpan("adj", "v0", [fx("color", { exposure: -0.4, saturation: -0.5 })])] }),
  ],
  ["m05-shape", "фигура (эллипс с обводкой) на чёрном", () => ({ clips: [shapeClip("shape", "v0", G, "ellipse", [360, 160, 920, 560], "#E7AA58", 6)], adjust: [] })],
  ["m06-text", "титр (умолчания генератора, свой набор)", () => ({ clips: [textClip("title", "v0", G, "Golden 0123 Ёж", 120)], adjust: [] })],
  [
    "m07-parent-link",
    "связка слоёв: потомок следует за родителем (сдвиг, масштаб, поворот)",
    () => {
      const parent = shapeClip("parent", "v0", G, "rect", [440, 260, 840, 460], "#5BA8A0", 6);
      const child = shapeClip("child", "v1", G, "ellipse", [560, 300, 720, 420], "#B4636C", 6);
      // The link's transform comes on top of the shape's own placement.
      return {
        clips: [
          { ...parent, x: Number(parent.x) + 120, y: Number(parent.y) - 40, scale: 0.8, rot: 12 },
          { ...child, x: Number(child.x) + 60, y: Number(child.y) + 60, parentId: "parent" },
        ],
        adjust: [],
      };
    },
  ],
  [
    "m08-adjust-mask-feather",
    "корректирующий слой с маской-прямоугольником и растушёвкой 60 (инверсия) над градиентом",
    () => ({ clips: [clipOf("b", "v0", "sB")], adjust: [adjustSpan("adj", "v0", [fx("invert", {})], { masks: [mask("m1", "rect", [320, 180, 960, 540], { feather: 60 })] })] }),
  ],
];

/** Moves a piece to start at k seconds, its ids (and links) suffixed "_k". */
function shifted(piece: Piece, k: number): Piece {
  const id = (v: unknown) => `${String(v)}_${k}`;
  return {
    clips: piece.clips.map((c) => ({ ...c, id: id(c.id), at: Number(c.at) + k, ...(c.parentId ? { parentId: id(c.parentId) } : {}) })),
    adjust: piece.adjust.map((a) => ({ ...a, id: id(a.id), at: Number(a.at) + k })),
  };
}

export function goldenMontageScenes(m: GoldenMedia): MontageScene[] {
  const scene = (id: string, what: string, piece: Piece, shots: number[]): MontageScene => ({
    id,
    what,
    doc: timelineDoc(id, `golden ${id}`, G, mediaSources(m), videoTracks(2), piece),
    shots,
  });
  const list = PIECES.map(([id, what, make]) => scene(id, what, make(), [GOLDEN_AT]));
  const parts = PIECES.map(([, , make], k) => shifted(make(), k));
  const sausage: Piece = { clips: parts.flatMap((p) => p.clips), adjust: parts.flatMap((p) => p.adjust) };
  list.push(scene("m09-sausage", "«колбаса»: куски m01–m08 подряд по секунде", sausage, PIECES.map((_, k) => k + GOLDEN_AT)));
  return list;
}

// Golden canvas scenes.

const FX_GRID: readonly [string, [Rec, Rec, Rec]][] = [
  ["blur", [{ blur: 3 }, { blur: 8 }, { blur: 16 }]],
  ["shadow", [{ x: 4, y: 4, blur: 4 }, { x: 8, y: 8, blur: 12 }, { x: 12, y: 12, blur: 24 }]],
  ["innerShadow", [{ x: 4, y: 4 }, { x: 10, y: 10 }, { x: 16, y: 16 }]],
  ["glow", [{ radius: 8 }, { radius: 24 }, { radius: 48 }]],
  ["posterize", [{ levels: 3 }, { levels: 6 }, { levels: 12 }]],
  ["chroma", [{ amount: 2 }, { amount: 6 }, { amount: 12 }]],
  ["vignette", [{ amount: 0.3 }, { amount: 0.6 }, { amount: 0.9 }]],
  ["levels", [{ gamma: 0.6 }, { gamma: 1.4 }, { gamma: 2 }]],
  ["tint", [{ amount: 0.3 }, { amount: 0.6 }, { amount: 0.9 }]],
  ["invert", [{}, {}, {}]],
];

const widened = (item: { x: number; y: number; w: number; h: number }, by: number) => ({ x: item.x - by, y: item.y - by, w: item.w + 2 * by, h: item.h + 2 * by });

const solid = (color: string) => ({ on: true, color, opacity: 1 });
const NO_STROKE = { on: false, color: "#000000", width: 1, opacity: 1 };

function canvasEffect(type: string, setting: Rec): Rec {
  const id = `cf_${type}_${Object.values(setting).join("_")}`.replace(/[^A-Za-z0-9_]/g, "");
  const made = addEffect({ id: "x", type: "img", effects: [] } as never, type)?.added as Rec | undefined;
  return { ...(made ?? { type, on: true }), ...setting, id };
}

function fxGrid(pic: string): CanvasScene {
  const items: Rec[] = [];
  const cells: Cell[] = [];
  FX_GRID.forEach(([name, settings], u) => {
    settings.forEach((setting, p) => {
      const col = (u % 2) * 3 + p;
      const row = Math.floor(u / 2);
      const item = { id: `g_${name}_${p}`, type: "img", src: pic, x: 120 + col * 160, y: 120 + row * 128, w: 128, h: 96, effects: [canvasEffect(name, setting)] };
      items.push(item);
      cells.push({ id: item.id, what: `${name} ${JSON.stringify(setting)}`, ...widened(item, 20) });
    });
  });
  return { id: "c01-fx-grid", what: "сетка одинаковых картинок, на каждой один эффект в трёх настройках", doc: { v: 2, items }, cells };
}

const gradientFill = (kind: "linear" | "radial", from: string, to: string, x1: number, y1: number, x2: number, y2: number) => ({
  on: true,
  type: "gradient",
  gradient: { kind, bias: 0.5, x1, y1, x2, y2, stops: [{ id: "s0", pos: 0, color: from, opacity: 1 }, { id: "s1", pos: 1, color: to, opacity: 1 }] },
});

function boxMask(id: string, kind: "rect" | "ellipse", box: [number, number, number, number], feather: number): Rec {
  return { id, kind, mode: "add", feather, expand: 0, round: 0, on: true, nodes: shapeOutline(kind, ...box) };
}

const textItem = (text: string, size: number, color: string): Rec => ({ type: "text", text, size, color, font: "Golos Text", fontCss: "Golos Text", lineHeight: 1.3, letterSpacing: 0, align: "left" });

function objects(pic: string): CanvasScene {
  const shadow = (x: number, y: number, blur: number) => [{ id: `cf_shadow_${x}_${y}_${blur}`, type: "shadow", on: true, x, y, blur, color: "#000000", opacity: 0.6 }];
  const rect = (fill: unknown, extra: Rec = {}): Rec => ({ type: "rect", fill, stroke: NO_STROKE, ...extra });
  const table: [string, Rec, string][] = [
    ["o_lin", rect(gradientFill("linear", "#E7AA58", "#1C1C1C", 0, 0, 1, 1)), "линейный градиент"],
    ["o_rad", rect(gradientFill("radial", "#FFFFFF", "#6C7BB4", 0.5, 0.5, 1, 1)), "радиальный градиент"],
    ["o_mask", rect(solid("#8FB46C"), { masks: [boxMask("mk_o_mask", "ellipse", [20, 20, 180, 140], 12)] }), "маска-эллипс с растушёвкой 12"],
    ["o_imask", { type: "img", src: pic, masks: [boxMask("mk_o_imask", "rect", [30, 30, 170, 130], 0)] }, "картинка под маской без растушёвки"],
    ["o_shadow", rect(solid("#B4636C"), { effects: shadow(10, 10, 16) }), "внешняя тень"],
    ["o_stroke", rect(solid("#5BA8A0"), { stroke: { on: true, color: "#151311", width: 8, opacity: 1 } }), "заливка с обводкой"],
    ["o_text", textItem("Golden Ёж\n0123456789", 28, "#E4E4E4"), "текст"],
    ["o_tshadow", { ...textItem("Тень текста", 32, "#E7AA58"), effects: shadow(4, 4, 6) }, "текст с тенью"],
  ];
  const items: Rec[] = [];
  const cells: Cell[] = [];
  table.forEach(([id, body, what], d) => {
    const item = { ...body, id, x: 120 + (d % 4) * 260, y: 120 + Math.floor(d / 4) * 220, w: 200, h: 160 };
    items.push(item);
    cells.push({ id, what, ...widened(item, 24) });
  });
  return { id: "c02-objects", what: "объекты: градиенты, маски, тень, обводка, текст", doc: { v: 2, items }, cells };
}

/** The two golden boards over the picture's asset address (empty when the picture is missing). */
export const goldenCanvasScenes = (pic: string): CanvasScene[] => [fxGrid(pic), objects(pic)];

// Composition scenes.

export const COMP_BLEND_MODES = ["darken", "multiply", "color-burn", "lighten", "screen", "plus-lighter", "color-dodge", "overlay", "hard-light", "difference", "exclusion"] as const;

const C = COMP;

/** Runs an editor operation over the normalised composition; a refusal answers its reason. */
function edited(doc: TimelineDoc, op: (tl: WorkingTimeline) => { tl: WorkingTimeline; error?: string }): { doc: TimelineDoc; error?: string } {
  const raw = doc.timelines[0]!;
  const tl = { ...normalizeComposition(raw, 0), sources: doc.sources.map(normalizeSource), bins: [] } as unknown as WorkingTimeline;
  const out = op(tl);
  if (out.error) return { doc, error: out.error };
  const { sources: _s, bins: _b, ...comp } = out.tl as unknown as Rec;
  return { doc: { ...doc, timelines: [comp] } };
}

function compScene(id: string, what: string, m: GoldenMedia, tracks: number, piece: Piece, more: Rec = {}): MontageScene {
  return { id, what, doc: timelineDoc(id, `comp ${id}`, C, mediaSources(m), videoTracks(tracks), piece, more), shots: [COMP_AT] };
}

const only = (...clips: Rec[]): Piece => ({ clips, adjust: [] });

export function compScenes(m: GoldenMedia): MontageScene[] {
  const A = (extra: Rec = {}) => clipOf("a", "v0", "sA", extra);
  const B = (extra: Rec = {}) => clipOf("b", "v0", "sB", extra);
  const list: MontageScene[] = COMP_BLEND_MODES.map((mode) => {
    const shape = shapeClip("shape", "v1", C, "ellipse", [140, 50, 500, 310], "#E7AA58", 4, { blend: mode });
    (shape.gen as Rec).fill = { color: "#E7AA58", opacity: 0.8 };
    return compScene(`c06-blend-${mode}`, `режим наложения ${mode}: фигура (заливка 0.8, обводка) над видео`, m, 2, only(A(), shape));
  });
  const add = (id: string, what: string, tracks: number, piece: Piece, more: Rec = {}) => list.push(compScene(id, what, m, tracks, piece, more));
  add("c06-opacity", "прозрачность 0.5: титр над видео", 2, only(A(), textClip("title", "v1", C, "Opacity 50", 72, { opacity: 0.5 })));
  add("c06-mask-rect", "маска-прямоугольник без растушёвки", 1, only(A({ masks: [mask("m1", "rect", [120, 60, 520, 300])] })));
  add("c06-mask-sub", "маска: прямоугольник минус эллипс с растушёвкой 12", 1, only(A({ masks: [mask("m1", "rect", [60, 40, 580, 320]), mask("m2", "ellipse", [200, 100, 440, 260], { mode: "sub", feather: 12 })] })));
  add("c06-mask-int", "маска: прямоугольник ∩ эллипс, растушёвка 6, расширение 8", 1, only(A({ masks: [mask("m1", "rect", [100, 40, 420, 320]), mask("m2", "ellipse", [220, 60, 560, 300], { mode: "int", feather: 6, expand: 8 })] })));
  add("c06-mask-hole", "маска: «дыра» (первая — вычитание)", 1, only(A({ masks: [mask("m1", "ellipse", [180, 80, 460, 280], { mode: "sub" })] })));
  add("c06-flip", "отражения: видео по горизонтали, титр по вертикали", 2, only(A({ flipH: true }), textClip("title", "v1", C, "Flip", 96, { flipV: true })));
  add("c06-scale", "масштаб: видео 0.6, фигура 1.4", 2, only(A({ scale: 0.6 }), shapeClip("shape", "v1", C, "rect", [260, 140, 380, 220], "#5BA8A0", 4, { scale: 1.4 })));
  add("c06-rot", "поворот: видео −20°, титр 30°", 2, only(A({ rot: -20 }), textClip("title", "v1", C, "Rotate", 80, { rot: 30 })));
  add("c06-transform", "всё сразу: сдвиг, масштаб 0.7, поворот 15°, отражение", 1, only(A({ x: 40, y: -20, scale: 0.7, rot: 15, flipH: true })));
  add("c06-trkmat-alpha", "трек-матта альфа: видео сквозь титр", 3, only(B(), clipOf("a", "v1", "sA", { trkMat: { from: "clip", type: "alpha", srcId: "title" } }), textClip("title", "v2", C, "MATTE", 150)));
  add(
    "c06-trkmat-lumainv",
    "трек-матта яркость инвертированная: видео сквозь фигуру",
    3,
    only(B(), clipOf("a", "v1", "sA", { trkMat: { from: "clip", type: "lumaInv", srcId: "shape" } }), shapeClip("shape", "v2", C, "ellipse", [120, 40, 520, 320], "#C0C0C0", 4)),
  );
  list.push(groupScene(m));
  add("c06-adjust-one", "корректирующий «только дорожка под собой»: инверсия фигуры над видео", 2, {
    clips: [B(), shapeClip("shape", "v1", C, "ellipse", [140, 50, 500, 310], "#E7AA58", 4)],
    adjust: [adjustSpan("adj", "v1", [fx("invert", {})], { scope: "one" })],
  });
  list.push(precompScene(m));
  list.push(crossScene(m));
  add("c06-fade", "фейд входа 1 с у фигуры", 2, only(A(), shapeClip("shape", "v1", C, "rect", [160, 80, 480, 280], "#B4636C", 4, { fadeIn: 1 })));
  return list;
}

function groupScene(m: GoldenMedia): MontageScene {
  const scene = compScene("c06-group-fx", "группа из двух фигур: тонирование и маска с растушёвкой", m, 3, only(
    clipOf("b", "v0", "sB"),
    shapeClip("r", "v1", C, "rect", [80, 60, 300, 260], "#E7AA58", 4),
    shapeClip("e", "v2", C, "ellipse", [260, 100, 560, 300], "#5BA8A0", 4),
  ));
  const out = edited(scene.doc, (tl) => {
    const grouped = groupLayers(tl, ["r", "e"], "G");
    const groups = (grouped.tl.groups ?? []).map((g) => (g.id === "G" ? { ...g, name: "G", effects: [fx("tint", { amount: 0.8 })], masks: [mask("gm", "rect", [40, 40, 460, 320], { feather: 8 })] } : g));
    return { tl: { ...grouped.tl, groups } as WorkingTimeline };
  });
  return { ...scene, doc: out.doc };
}

function precompScene(m: GoldenMedia): MontageScene {
  const inner = { id: "inner", name: "inner", fps: C.fps, w: C.w, h: C.h, snap: true, tracks: videoTracks(2), clips: [clipOf("a", "v0", "sA"), textClip("title", "v1", C, "Precomp", 90)], adjust: [], transitions: [] };
  const sources = [...mediaSources(m), { ...source("sInner", "", 1, C.w, C.h, false), kind: "comp", mediaId: null, compId: "inner", name: "inner" }];
  const outer = { id: "c06-precomp", name: "comp c06-precomp", fps: C.fps, w: C.w, h: C.h, snap: true, tracks: videoTracks(1), clips: [clipOf("p", "v0", "sInner", { scale: 0.75, x: 30, y: 10, effects: [fx("invert", {})] })], adjust: [], transitions: [] };
  return {
    id: "c06-precomp",
    what: "прекомпозиция (видео + титр) со сдвигом, масштабом 0.75 и инверсией",
    doc: { v: 2, sources, bins: [], timelines: [outer, inner], activeId: "c06-precomp", openComps: ["c06-precomp"] },
    shots: [COMP_AT],
  };
}

function crossScene(m: GoldenMedia): MontageScene {
  const scene = compScene("c06-cross", "наплыв 1 с между двумя видео, середина", m, 1, only(clipOf("a", "v0", "sA", { out: 1.5 }), clipOf("b", "v0", "sB", { at: 1.5, in: 0.25, out: 1.75 })));
  const out = edited(scene.doc, (tl) => {
    const r = addTransition(tl, "a", "b", "cross", 1);
    return r.tl === tl || r.tl.transitions.length === 0 ? { tl, error: r.toast ?? "переход не поставлен" } : { tl: r.tl };
  });
  if (out.error !== undefined) throw new Error(`c06-cross: ${out.error}`);
  return { ...scene, doc: out.doc, shots: [1.48] };
}
