// Pictures of a support message: each is checked on adding and sent as it is
// when it already fits, otherwise re-encoded smaller in the web view; then the
// whole list is shrunk step by step, heaviest first, until it fits the total.
export const SHOTS_MAX = 10;
export const SHOT_FILE_MAX = 8 * 1024 * 1024;
export const SHOT_SIDE_MAX = 3840;
export const SHOT_SHRUNK_SIDE = 2560;
export const SHOTS_TOTAL_MAX = 20 * 1024 * 1024;
export const SHRINK_STEPS: readonly (readonly [side: number, quality: number])[] = [
  [2560, 0.85],
  [1920, 0.8],
  [1600, 0.75],
  [1280, 0.7],
];
const KEPT_TYPES = ["image/png", "image/jpeg", "image/webp"];

export interface SupportShot {
  mime: string;
  /** Base64 without a "data:" prefix. */
  data: string;
  bytes: number;
  w: number;
  h: number;
  url: string;
  shrunk: boolean;
  /** The file the user gave, kept for later re-encoding. */
  src: Blob;
}

export interface ShotBitmap {
  w: number;
  h: number;
  image: CanvasImageSource;
  close(): void;
}

/** What preparing needs of the web view; tests give their own. */
export interface ShotCodec {
  decode(src: Blob): Promise<ShotBitmap>;
  encode(bitmap: ShotBitmap, w: number, h: number, quality: number): Promise<{ mime: string; data: string }>;
  base64(src: Blob): Promise<string>;
  url(src: Blob): string;
}

/** The size of the bytes a base64 text holds. */
export function base64Bytes(b64: string): number {
  const pad = b64.endsWith("==") ? 2 : b64.endsWith("=") ? 1 : 0;
  return Math.floor((b64.length * 3) / 4) - pad;
}

/** Both sides scaled so the longer is at most `side`, each at least 1 pixel. */
export function scaledSize(w: number, h: number, side: number): { w: number; h: number } {
  const k = Math.min(1, side / Math.max(w, h));
  return { w: Math.max(1, Math.round(w * k)), h: Math.max(1, Math.round(h * k)) };
}

async function encodeAt(src: Blob, side: number, quality: number, codec: ShotCodec): Promise<SupportShot> {
  const bitmap = await codec.decode(src);
  try {
    const size = scaledSize(bitmap.w, bitmap.h, side);
    const out = await codec.encode(bitmap, size.w, size.h, quality);
    return { ...out, bytes: base64Bytes(out.data), ...size, url: codec.url(src), shrunk: true, src };
  } finally {
    bitmap.close();
  }
}

export async function prepareShot(src: Blob, codec: ShotCodec): Promise<SupportShot> {
  const bitmap = await codec.decode(src);
  const { w, h } = bitmap;
  const heavy = src.size > SHOT_FILE_MAX;
  const large = Math.max(w, h) > SHOT_SIDE_MAX;
  if (!heavy && !large && KEPT_TYPES.includes(src.type)) {
    bitmap.close();
    return { mime: src.type, data: await codec.base64(src), bytes: src.size, w, h, url: codec.url(src), shrunk: false, src };
  }
  try {
    const size = heavy || large ? scaledSize(w, h, SHOT_SHRUNK_SIDE) : { w, h };
    const out = await codec.encode(bitmap, size.w, size.h, 0.92);
    return { ...out, bytes: base64Bytes(out.data), ...size, url: codec.url(src), shrunk: true, src };
  } finally {
    bitmap.close();
  }
}

const total = (list: readonly SupportShot[]) => list.reduce((n, s) => n + s.bytes, 0);

/** The list shrunk step by step until it fits; kept as it ends even when still over. */
export async function fitShots(list: readonly SupportShot[], codec: ShotCodec): Promise<SupportShot[]> {
  const out = [...list];
  for (const [side, quality] of SHRINK_STEPS) {
    if (total(out) <= SHOTS_TOTAL_MAX) break;
    const order = out.map((s, i) => ({ i, bytes: s.bytes })).sort((a, b) => b.bytes - a.bytes);
    for (const { i } of order) {
      if (total(out) <= SHOTS_TOTAL_MAX) break;
      const shot = out[i]!;
      out[i] = await encodeAt(shot.src, Math.min(side, Math.max(shot.w, shot.h)), quality, codec);
    }
  }
  return out;
}

// ---- The web view's codec ---------------------------------------------------

let webpWorks: boolean | null = null;

function canWebp(): boolean {
  if (webpWorks === null) {
    const c = document.createElement("canvas");
    c.width = 1;
    c.height = 1;
    webpWorks = c.toDataURL("image/webp").startsWith("data:image/webp");
  }
  return webpWorks;
}

function blobBase64(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? "");
      resolve(url.slice(url.indexOf(",") + 1));
    };
    reader.onerror = () => reject(new Error("shot:read"));
    reader.readAsDataURL(blob);
  });
}

export const webShotCodec: ShotCodec = {
  async decode(src) {
    const bitmap = await createImageBitmap(src);
    return { w: bitmap.width, h: bitmap.height, image: bitmap, close: () => bitmap.close() };
  },
  async encode(bitmap, w, h, quality) {
    const canvas = document.createElement("canvas");
    canvas.width = w;
    canvas.height = h;
    const g = canvas.getContext("2d");
    if (!g) throw new Error("shot:encode");
    g.imageSmoothingEnabled = true;
    g.imageSmoothingQuality = "high";
    g.drawImage(bitmap.image, 0, 0, w, h);
    const mime = canWebp() ? "image/webp" : "image/jpeg";
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, mime, quality));
    if (!blob || blob.size === 0) throw new Error("shot:encode");
    return { mime: blob.type || mime, data: await blobBase64(blob) };
  },
  base64: blobBase64,
  url: (src) => URL.createObjectURL(src),
};
