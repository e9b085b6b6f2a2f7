// Synthetic canvas boards. Sizes, colours and ids are carried by the reports
// and shots, so they are fixed here.
import { saveMediaFromDataUrl } from "../../core/media/refs";
import { isoNow, writeQuiet } from "../io";
import { memory } from "../measure/counters";

export const PALETTE = ["#E7AA58", "#5BA8A0", "#B4636C", "#6C7BB4", "#8FB46C", "#B48F6C"] as const;

type Item = Record<string, unknown>;
export interface Board {
  v: 2;
  items: Item[];
}

export type SceneKind = "rects" | "text" | "masks";

// The canvas keeps paint opacity as a fraction.
const solid = (color: string) => ({ on: true, color, opacity: 1 });
const NO_STROKE = { on: false, color: "#000000", width: 1, opacity: 1 };

const gradient = (from: string) => ({
  on: true,
  type: "gradient",
  gradient: {
    kind: "linear",
    bias: 0.5,
    x1: 0,
    y1: 0,
    x2: 1,
    y2: 1,
    stops: [
      { id: "s0", pos: 0, color: from, opacity: 1 },
      { id: "s1", pos: 1, color: "#1C1C1C", opacity: 1 },
    ],
  },
});

const node = (x: number, y: number) => ({ x, y, h1: null, h2: null });

function sceneItem(kind: SceneKind, i: number, x: number, y: number): Item {
  const color = PALETTE[i % 6]!;
  if (kind === "text") {
    return {
      id: `k${i}`,
      type: "text",
      x,
      y,
      w: 130,
      h: 60,
      text: `Блок ${i + 1}\nвторая строка`,
      size: 14,
      color: "#E4E4E4",
      font: "Golos Text",
      fontCss: "Golos Text",
      lineHeight: 1.3,
      letterSpacing: 0,
      align: "left",
    };
  }
  if (kind === "masks") {
    return {
      id: `k${i}`,
      type: "rect",
      x,
      y,
      w: 120,
      h: 90,
      fill: gradient(color),
      stroke: NO_STROKE,
      masks: [{ id: `m${i}`, kind: "polygon", mode: "add", feather: 4, expand: 0, round: 0, on: true, nodes: [node(10, 10), node(110, 10), node(110, 80), node(10, 80)] }],
    };
  }
  return { id: `k${i}`, type: "rect", x, y, w: 120, h: 90, fill: solid(color), stroke: NO_STROKE };
}

/** `count` items in a grid of ceil(√count) columns, 140 across and 110 down. */
export function makeScene(kind: SceneKind, count: number): Board {
  const columns = Math.max(1, Math.ceil(Math.sqrt(count)));
  const items: Item[] = [];
  for (let i = 0; i < count; i++) items.push(sceneItem(kind, i, (i % columns) * 140, Math.floor(i / columns) * 110));
  return { v: 2, items };
}

/** The noise generator of a picture seed: the low 31 bits of an LCG, in double arithmetic as the page computes it. */
export function noisePixels(seed: number, w: number, h: number): Uint8ClampedArray<ArrayBuffer> {
  const px = new Uint8ClampedArray(new ArrayBuffer(w * h * 4));
  let s = seed * 7919 + 13;
  for (let i = 0; i < w * h; i++) {
    s = (s * 1103515245 + 12345) & 0x7fffffff;
    px[i * 4] = s & 255;
    px[i * 4 + 1] = (s >> 8) & 255;
    px[i * 4 + 2] = (s >> 16) & 255;
    px[i * 4 + 3] = 255;
  }
  return px;
}

/** A noise picture stored in the media store; answers the item's source. */
function noiseCanvas(seed: number, w: number, h: number): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("нет 2D-контекста для картинки");
  ctx.putImageData(new ImageData(noisePixels(seed, w, h), w, h), 0, 0);
  return canvas;
}

export async function noisePicture(seed: number, w: number, h: number): Promise<string> {
  return saveMediaFromDataUrl(noiseCanvas(seed, w, h).toDataURL("image/jpeg", 0.6), "jpg");
}

/** A noise picture as the base64 PNG the image tasks take. */
export function noisePng(seed: number, w: number, h: number): string {
  return noiseCanvas(seed, w, h).toDataURL("image/png").slice("data:image/png;base64,".length);
}

const yieldToPage = () => new Promise<void>((done) => setTimeout(done, 0));

async function progress(made: number, of: number): Promise<void> {
  const heap = memory();
  const used = heap ? heap.usedMb : -1;
  const limit = heap ? heap.limitMb : -1;
  await writeQuiet("bench-progress.txt", `картинок готово: ${made} из ${of} | куча ${used} МБ из ${limit} МБ | ${isoNow()}`);
}

export async function makePictures(count: number, width: number): Promise<Board> {
  const height = Math.round((width * 9) / 16);
  const u = Math.round(width / 4);
  const v = Math.round(height / 4);
  const items: Item[] = [];
  for (let r = 0; r < count; r++) {
    const src = await noisePicture(r, width, height);
    items.push({ id: `p${r}`, type: "img", src, x: (r % 10) * (u + 20), y: Math.floor(r / 10) * (v + 20), w: u, h: v });
    await yieldToPage();
    if (r % 10 === 0) await progress(r + 1, count);
  }
  return { v: 2, items };
}

export const REAL_PROFILE = {
  name: "real:heaviest",
  from: "Запись 1 и 2 главы / Холст 1",
  items: 72,
  mix: { img: 45, frame: 12, gen: 11, localvideo: 2, group: 1, rect: 1 },
  effects: 2,
  masks: 0,
  adjust: 0,
  depth: 1,
  picture: { w: 1440, h: 1920 },
} as const;

/** A board after the heavy real board's make-up, `m` times over. */
export async function makeReal(m: number): Promise<Board> {
  const items: Item[] = [];
  const place = () => {
    const n = items.length;
    return { x: (n % 12) * 320, y: Math.floor(n / 12) * 280 };
  };
  const frames = 12 * m;
  for (let s = 0; s < frames; s++) {
    items.push({ id: `f${s}`, type: "frame", ...place(), w: 300, h: 260, name: `Кадр ${s + 1}`, fill: solid("#1E1E1E"), stroke: NO_STROKE });
  }
  for (let s = 0; s < 45 * m; s++) {
    const src = await noisePicture(s, REAL_PROFILE.picture.w, REAL_PROFILE.picture.h);
    const item: Item = { id: `i${s}`, type: "img", src, ...place(), w: 240, h: 320 };
    if (s % 2 === 0) item.parentId = `f${s % frames}`;
    items.push(item);
    await yieldToPage();
  }
  for (let s = 0; s < 11 * m; s++) {
    items.push({ id: `g${s}`, type: "gen", kind: "prompt", ...place(), w: 466, h: 267, k: 2.025, text: `Промпт ${s + 1}`, provider: "", options: null, inputs: [] });
  }
  for (let s = 0; s < m; s++) items.push({ id: `r${s}`, type: "rect", ...place(), w: 200, h: 150, fill: solid(PALETTE[s % 6]!), stroke: NO_STROKE });
  for (let s = 0; s < 2 * m && s < items.length; s++) {
    const target = items[(s * 7) % items.length]!;
    target.effects = [...((target.effects as Item[]) ?? []), { id: `${target.id}e${s}`, type: "blur", on: true, blur: 10, clip: true }];
  }
  return { v: 2, items };
}

/** One item of the filter grid: a text block or a gradient rectangle with `passes` effects. */
export function filterItem(id: string, at: { x: number; y: number }, size: { w: number; h: number }, passes: number, text: boolean): Item {
  const effects = Array.from({ length: passes }, (_, p) =>
    p % 2 === 0
      ? { id: `${id}e${p}`, type: "blur", on: true, blur: 40, clip: true }
      : { id: `${id}e${p}`, type: "shadow", on: true, x: 6, y: 6, blur: 40, color: "#000000", opacity: 0.6 },
  );
  const base = { id, ...at, ...size, effects };
  if (!text) return { ...base, type: "rect", fill: gradient("#E7AA58"), stroke: NO_STROKE };
  return {
    ...base,
    type: "text",
    text: "Текст под фильтром\nвторая строка\nтретья строка",
    size: Math.max(12, Math.round(size.h / 12)),
    color: "#E4E4E4",
    font: "Golos Text",
    fontCss: "Golos Text",
    lineHeight: 1.3,
    align: "left",
  };
}
