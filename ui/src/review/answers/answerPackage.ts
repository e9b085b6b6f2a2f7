// The answer package: the review payload of one answered version, without
// any media but the version's pictures, which go in as data URLs while the
// service's answer size allows (the voice, the JSON and a reserve come
// first). Pictures above 1.5 MiB are shrunk first.
import { boardForExchange } from "../board/exchange";
import type { ReviewSession, ReviewVersion } from "../model/session";
import type { RegFile } from "./registry";

const MiB = 1024 * 1024;
export const ANSWER_BYTES_DEFAULT = 45 * MiB;
export const SHRINK_OVER = 1.5 * MiB;
export const SHRINK_SIDE = 2560;
export const SHRINK_QUALITY = 0.86;
export const JSON_RESERVE = 256 * 1024;
export const PICTURE_OVERHEAD = 64;

type Obj = Record<string, unknown>;

/** The bytes left for pictures once the voice, the package text and the reserve are counted. */
export const pictureBudget = (answerBytes: number, voiceBytes: number, jsonLength: number): number =>
  answerBytes - voiceBytes - jsonLength - JSON_RESERVE;

export interface PictureData {
  id: string;
  dataUrl: string;
}

/** The pictures in order while each one's data URL and its overhead still fit; the others stay out. */
export function fitPictures(pictures: readonly PictureData[], budget: number): { media: Record<string, string>; left: string[] } {
  const media: Record<string, string> = {};
  const left: string[] = [];
  let room = budget;
  for (const p of pictures) {
    const cost = p.dataUrl.length + PICTURE_OVERHEAD;
    if (cost <= room) {
      media[`__img_${p.id}`] = p.dataUrl;
      room -= cost;
    } else left.push(p.id);
  }
  return { media, left };
}

/** Pictures in version order, the whole frames last. */
export const pictureOrder = (versions: readonly ReviewVersion[]): ReviewVersion[] =>
  [...versions.filter((v) => v.kind === "image" && !v.fbFull), ...versions.filter((v) => v.kind === "image" && v.fbFull)];

/** The session cut to the versions of one exchange version. */
export function answeredPart(s: ReviewSession, versionId: number): ReviewSession {
  const versions = s.versions.filter((v) => v.fbVersionId === versionId);
  const activeId = versions.some((v) => v.id === s.activeId) ? s.activeId : (versions[0]?.id ?? null);
  return { ...s, versions, activeId };
}

export interface AnswerFacts {
  versionId: number;
  threadId: number;
  n: number;
  shareFx: boolean;
  addition: number | null;
  files: readonly RegFile[];
}

/** The payload made an answer package: no embedded media, the exchange facts under `fb`. */
export function packageOf(payload: Obj, part: ReviewSession, facts: AnswerFacts): Obj {
  const frames = Array.isArray(payload.frames) ? (payload.frames as Obj[]) : [];
  const out: Obj = {
    ...payload,
    frames: frames.map((f) => ({
      ...f,
      versions: (Array.isArray(f.versions) ? (f.versions as Obj[]) : []).map(({ image: _i, embedded: _e, ...v }) => v),
    })),
    media: {},
  };
  const fb: Obj = {
    version_id: facts.versionId,
    thread_id: facts.threadId,
    n: facts.n,
    share_effect_settings: facts.shareFx,
    files: facts.files.map((f) => ({ name: f.name, item_id: f.item_id, sha256: f.sha256, size: f.size })),
    board: boardForExchange(part),
  };
  if (facts.addition !== null) fb.addition = { seconds: facts.addition };
  out.fb = fb;
  return out;
}

export interface ShrinkDeps {
  /** The picture's bytes. */
  load(src: string): Promise<Blob>;
  /** The picture drawn at most `side` pixels on its longest side, as `type` (over white for JPEG). */
  encode(blob: Blob, side: number, type: "image/webp" | "image/jpeg", quality: number): Promise<Blob | null>;
  dataUrl(blob: Blob): Promise<string>;
}

/** A large picture shrunk to WebP (JPEG where WebP cannot be written), kept only when smaller. */
export async function pictureData(src: string, deps: ShrinkDeps): Promise<string> {
  const blob = await deps.load(src);
  if (blob.size <= SHRINK_OVER) return deps.dataUrl(blob);
  let small = await deps.encode(blob, SHRINK_SIDE, "image/webp", SHRINK_QUALITY).catch(() => null);
  if (!small || small.type !== "image/webp") small = await deps.encode(blob, SHRINK_SIDE, "image/jpeg", SHRINK_QUALITY).catch(() => null);
  return deps.dataUrl(small && small.size < blob.size ? small : blob);
}

/** The package text with the pictures that fit; `left` names those left out. */
export async function fillPackage(
  pack: Obj,
  pictures: readonly ReviewVersion[],
  o: { answerBytes: number; voiceBytes: number; data: (v: ReviewVersion) => Promise<string | null> },
): Promise<{ text: string; left: string[] }> {
  const list: PictureData[] = [];
  for (const v of pictures) {
    const dataUrl = await o.data(v).catch(() => null);
    if (dataUrl) list.push({ id: v.id, dataUrl });
  }
  const bare = JSON.stringify(pack);
  const fit = fitPictures(list, pictureBudget(o.answerBytes, o.voiceBytes, bare.length));
  return { text: JSON.stringify({ ...pack, media: fit.media }), left: fit.left };
}

/** The browser's way of shrinking: an image bitmap drawn on a canvas. */
export const browserShrink: ShrinkDeps = {
  load: async (src) => (await fetch(src)).blob(),
  async encode(blob, side, type, quality) {
    const bmp = await createImageBitmap(blob);
    const scale = Math.min(1, side / Math.max(bmp.width, bmp.height));
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.round(bmp.width * scale));
    canvas.height = Math.max(1, Math.round(bmp.height * scale));
    const g = canvas.getContext("2d");
    if (!g) return null;
    if (type === "image/jpeg") {
      g.fillStyle = "#fff";
      g.fillRect(0, 0, canvas.width, canvas.height);
    }
    g.drawImage(bmp, 0, 0, canvas.width, canvas.height);
    bmp.close();
    return new Promise((resolve) => canvas.toBlob(resolve, type, quality));
  },
  dataUrl: (blob) =>
    new Promise((resolve, reject) => {
      const r = new FileReader();
      r.onload = () => resolve(String(r.result));
      r.onerror = () => reject(r.error ?? new Error("read"));
      r.readAsDataURL(blob);
    }),
};
