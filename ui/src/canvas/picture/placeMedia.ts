// Placing what arrives on the board: pictures and videos from files, items
// of the library, pictures from web addresses. Every placement is committed
// at once; one selected picture or shape takes an arriving picture in place
// of a new item.
import { kindOf } from "../../core/media/kinds";
import { base64ToBytes } from "../../core/media/base64";
import { libraryEntry, resolveLibraryRef, saveMediaFromFile, saveMediaFromPath, toLibraryRef, resolveLocalMedia, isLocalMediaRef } from "../../core/media/refs";
import { webImageFetch } from "../../core/native/pictures";
import { itemBox, text } from "../model/readers";
import type { CanvasDoc, CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { addItem } from "../board/transform";
import { dropPoint, fetchableImageUrl, type DropPlan } from "./dropPlan";

export const PICTURE_FALLBACK = { w: 320, h: 240 };
export const VIDEO_FALLBACK = { w: 320, h: 180 };
export const PLAYER_BAR = 34;
const AUDIO_BOX = { w: 300, h: 86 };
const DOC_BOX = { w: 260, h: 64 };

type Size = { w: number; h: number };

export interface PlaceHost {
  doc(): CanvasDoc;
  commit(next: CanvasDoc): boolean;
  readOnly(): boolean;
  newId(): string;
  selection(): string[];
  select(ids: string[]): void;
  warn(text: string): void;
  /** The centre of the visible board. */
  centre(): { x: number; y: number };
  /** Imports a project file into the library, answering its media id. */
  importPath?: ((path: string) => Promise<string>) | undefined;
}

export interface PlaceDeps {
  storeFile(file: File): Promise<string>;
  storePath(path: string): Promise<string>;
  resolve(ref: string): Promise<string>;
  pictureSize(url: string): Promise<Size | null>;
  videoSize(url: string): Promise<Size | null>;
  fetchImage(url: string): Promise<{ data: string; mime: string }>;
}

function loadedSize(make: (url: string, done: (s: Size | null) => void) => void, url: string): Promise<Size | null> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), 10_000);
    make(url, (s) => {
      clearTimeout(timer);
      resolve(s);
    });
  });
}

export const pageDeps: PlaceDeps = {
  storeFile: saveMediaFromFile,
  storePath: saveMediaFromPath,
  resolve: (ref) => (isLocalMediaRef(ref) ? resolveLocalMedia(ref) : resolveLibraryRef(ref)),
  pictureSize: (url) =>
    loadedSize((u, done) => {
      const img = new Image();
      img.onload = () => done(img.naturalWidth > 0 ? { w: img.naturalWidth, h: img.naturalHeight } : null);
      img.onerror = () => done(null);
      img.src = u;
    }, url),
  videoSize: (url) =>
    loadedSize((u, done) => {
      const v = document.createElement("video");
      v.preload = "metadata";
      v.onloadedmetadata = () => done(v.videoWidth > 0 ? { w: v.videoWidth, h: v.videoHeight } : null);
      v.onerror = () => done(null);
      v.src = u;
    }, url),
  fetchImage: webImageFetch,
};

const errorText = (e: unknown): string => (e instanceof Error ? e.message : typeof e === "string" ? e : String(e));

const centred = (at: { x: number; y: number }, s: Size) => ({ x: Math.round(at.x - s.w / 2), y: Math.round(at.y - s.h / 2), w: Math.round(s.w), h: Math.round(s.h) });

/** The single selected item that takes an arriving picture, and how. */
function pictureTarget(host: PlaceHost): { item: CanvasItem; as: "src" | "fill" } | null {
  const sel = host.selection();
  if (sel.length !== 1) return null;
  const item = host.doc().items.find((i) => i.id === sel[0]);
  if (!item || item.locked === true) return null;
  if (item.type === "img") return { item, as: "src" };
  if (item.type === "frame" || item.type === "path" || ["rect", "ellipse", "polygon", "star"].includes(item.type)) return { item, as: "fill" };
  return null;
}

function withPicture(item: CanvasItem, src: string, as: "src" | "fill"): CanvasItem {
  if (as === "src") {
    const { cropW: _w, cropH: _h, cropOx: _x, cropOy: _y, ...rest } = item;
    return { ...rest, src, fillType: "image", pictureFit: rest.pictureFit === "crop" ? undefined : rest.pictureFit };
  }
  return { ...item, fill: { on: true, type: "picture", src, mode: "fill", scale: 1, ox: 0, oy: 0 } };
}

function put(host: PlaceHost, item: CanvasItem): void {
  const doc = host.doc();
  if (host.commit({ ...doc, items: addItem(doc.items, item) })) host.select([item.id]);
}

/** A stored picture at the point: replacing the one selected target, or as a new item of its size. */
function putPicture(host: PlaceHost, src: string, size: Size | null, at: { x: number; y: number }, replace: boolean): void {
  const target = replace ? pictureTarget(host) : null;
  if (target) {
    const doc = host.doc();
    host.commit({ ...doc, items: doc.items.map((i) => (i.id === target.item.id ? withPicture(i, src, target.as) : i)) });
    return;
  }
  put(host, { id: host.newId(), type: "img", ...centred(at, size ?? PICTURE_FALLBACK), src, flip: 1, rot: 0 });
}

/** A file to store: one the page holds, or one on disk by its path. */
type Source = { file: File } | { path: string };

const sourceName = (s: Source): string => ("file" in s ? s.file.name : (s.path.split(/[\\/]/).pop() ?? s.path));

async function placeFile(host: PlaceHost, deps: PlaceDeps, source: Source | File, at: { x: number; y: number }, replace: boolean): Promise<void> {
  const from: Source = source instanceof File ? { file: source } : source;
  const name = sourceName(from);
  const kind = kindOf(name, "file" in from ? from.file.type : "");
  if (kind !== "image" && kind !== "video") return;
  let src: string;
  try {
    src = "file" in from ? await deps.storeFile(from.file) : await deps.storePath(from.path);
  } catch (e) {
    host.warn(cvText("drop.save_failed", name, errorText(e)));
    return;
  }
  const url = await deps.resolve(src).catch(() => null);
  if (kind === "image") {
    const size = url ? await deps.pictureSize(url) : null;
    if (!size) return host.warn(cvText("drop.unreadable", name));
    return putPicture(host, src, size, at, replace);
  }
  const size = (url ? await deps.videoSize(url) : null) ?? VIDEO_FALLBACK;
  put(host, { id: host.newId(), type: "localvideo", ...centred(at, { w: size.w, h: size.h + PLAYER_BAR }), src, name });
}

async function placeLibraryItem(host: PlaceHost, deps: PlaceDeps, id: string, at: { x: number; y: number }): Promise<void> {
  const row = libraryEntry(id);
  const name = text(row?.name);
  const kind = kindOf(name, text(row?.mime));
  const src = toLibraryRef(id);
  if (kind === "audio") return put(host, { id: host.newId(), type: "audio", ...centred(at, AUDIO_BOX), src, name });
  if (kind !== "image" && kind !== "video") return put(host, { id: host.newId(), type: "doc", ...centred(at, DOC_BOX), src, name });
  const url = await deps.resolve(src).catch(() => null);
  if (kind === "image") {
    const size = url ? await deps.pictureSize(url) : null;
    return put(host, { id: host.newId(), type: "img", ...centred(at, size ?? PICTURE_FALLBACK), src, flip: 1, rot: 0 });
  }
  const size = (url ? await deps.videoSize(url) : null) ?? VIDEO_FALLBACK;
  put(host, { id: host.newId(), type: "localvideo", ...centred(at, { w: size.w, h: size.h + PLAYER_BAR }), src, name });
}

const WEB_ERRORS: Record<string, string> = { "web:not_image": "drop.not_image", "web:scheme": "drop.not_image", "web:too_big": "drop.too_big" };

async function placeUrl(host: PlaceHost, deps: PlaceDeps, url: string, at: { x: number; y: number }): Promise<void> {
  if (!fetchableImageUrl(url)) return host.warn(cvText("drop.not_image"));
  let image: { data: string; mime: string };
  try {
    image = await deps.fetchImage(url);
  } catch (e) {
    const code = Object.keys(WEB_ERRORS).find((k) => errorText(e).includes(k));
    return host.warn(cvText(code ? WEB_ERRORS[code]! : "drop.fetch_failed"));
  }
  const mime = image.mime || "image/png";
  const name = `image.${mime.split("/")[1]?.replace("jpeg", "jpg").replace("svg+xml", "svg") ?? "png"}`;
  await placeFile(host, deps, new File([base64ToBytes(image.data)], name, { type: mime }), at, true);
}

/** Carries out a drop plan at the board point. */
export async function placeDrop(host: PlaceHost, plan: DropPlan, at: { x: number; y: number }, deps: PlaceDeps = pageDeps): Promise<void> {
  if (host.readOnly() || plan.kind === "none" || plan.kind === "board") return;
  if (plan.kind === "library") {
    for (const [n, id] of plan.ids.entries()) await placeLibraryItem(host, deps, id, dropPoint(at, n));
  } else if (plan.kind === "path") {
    if (!host.importPath) return;
    let id: string;
    try {
      id = await host.importPath(plan.path);
    } catch (e) {
      return host.warn(cvText("drop.save_failed", plan.path.split(/[\\/]/).pop() ?? plan.path, errorText(e)));
    }
    await placeLibraryItem(host, deps, id, at);
  } else if (plan.kind === "files") {
    const replace = plan.files.length === 1;
    for (const [n, file] of plan.files.entries()) await placeFile(host, deps, file, dropPoint(at, n), replace);
  } else {
    await placeUrl(host, deps, plan.url, at);
  }
}

/** Files of another program dropped on the board, by their paths, one after another. */
export async function placePaths(host: PlaceHost, paths: readonly string[], at: { x: number; y: number }, deps: PlaceDeps = pageDeps): Promise<void> {
  if (host.readOnly()) return;
  for (const [n, path] of paths.entries()) await placeFile(host, deps, { path }, dropPoint(at, n), paths.length === 1);
}

/** A pasted picture file: it replaces the one selected picture or fill, or is placed at the centre of the view. */
export const placePastedPicture = (host: PlaceHost, file: File, deps: PlaceDeps = pageDeps): Promise<void> =>
  host.readOnly() ? Promise.resolve() : placeFile(host, deps, file, host.centre(), true);

/** The picture at its natural size, centred where it was, without a crop window. */
export function restoredPicture(item: CanvasItem, size: Size): CanvasItem {
  const b = itemBox(item);
  const next: CanvasItem = { ...item, ...centred({ x: b.x + b.w / 2, y: b.y + b.h / 2 }, size) };
  for (const k of ["cropW", "cropH", "cropOx", "cropOy"]) delete next[k];
  if (next.pictureFit === "crop") delete next.pictureFit;
  return next;
}

/** Restores a picture item to its file's natural size. */
export async function restoreOriginal(host: PlaceHost, id: string, deps: PlaceDeps = pageDeps): Promise<void> {
  const item = host.doc().items.find((i) => i.id === id);
  const src = text(item?.src);
  if (!item || src === "" || host.readOnly()) return;
  const url = await deps.resolve(src).catch(() => null);
  const size = url ? await deps.pictureSize(url) : null;
  if (!size) return host.warn(cvText("drop.unreadable", item.name ? text(item.name) : src.split("/").pop() ?? src));
  const doc = host.doc();
  host.commit({ ...doc, items: doc.items.map((i) => (i.id === id ? restoredPicture(i, size) : i)) });
}
