// Media references of the document: "local-media://<relpath>" names a file of
// the storage root's media folder, "library://<id>" a row of the media
// library. They resolve to asset URLs the web view can load; answers are
// cached with one resolution per reference at a time, and a changed library
// row drops its reference so listeners load it again.
import type { Rec } from "../model/types";
import { shellApi } from "../native/shell";
import { filesApi } from "../native/storage";
import { projfsApi } from "../native/projfs";
import { mediaLibraryApi } from "../native/mediaLibrary";
import { uploadMedia } from "../native/upload";
import { t } from "../texts";
import { assetUrl } from "./assetUrl";
import { blobToDataUrl } from "./base64";
import { forgetImage, preloadImage } from "./preload";

const LIBRARY = "library://";
const LOCAL = "local-media://";

export const INDEX_WAIT_MS = 8000;
export const STREAM_FROM = 16 * 1024 * 1024;
export const REFRESH_MAX = 3;
export const REFRESH_WINDOW_MS = 60_000;

export type LibraryRow = Rec;
type Listener = () => void;

const text = (v: unknown): string => (typeof v === "string" ? v : "");

export const isLibraryRef = (ref: unknown): boolean => typeof ref === "string" && ref.startsWith(LIBRARY);
export const toLibraryRef = (id: string): string => LIBRARY + id;
export function mediaIdFromRef(ref: unknown): string | null {
  return typeof ref === "string" && isLibraryRef(ref) ? ref.slice(LIBRARY.length) : null;
}
export const isLocalMediaRef = (ref: unknown): boolean => typeof ref === "string" && ref.startsWith(LOCAL);
export const toLocalMediaRef = (relpath: string): string => LOCAL + relpath;
export const isManagedRef = (ref: unknown): boolean => isLibraryRef(ref) || isLocalMediaRef(ref);

let index = new Map<string, LibraryRow>();
let indexSet = false;
let indexWaiters: Array<() => void> = [];
const resolved = new Map<string, string>();
const pending = new Map<string, Promise<string>>();
const listeners = new Map<string, Set<Listener>>();
const refreshes = new Map<string, number[]>();

/** Two rows are the same for a reference when what places and names the file is equal. */
export function sameRow(a: LibraryRow | undefined, b: LibraryRow | undefined): boolean {
  if (!a || !b) return a === b;
  return (
    a.extPath === b.extPath &&
    a.ownerId === b.ownerId &&
    a.name === b.name &&
    (typeof a.size === "number" ? a.size : 0) === (typeof b.size === "number" ? b.size : 0) &&
    (a.hash ?? null) === (b.hash ?? null) &&
    Boolean(a.gone) === Boolean(b.gone)
  );
}

function forget(ref: string): void {
  const url = resolved.get(ref);
  resolved.delete(ref);
  pending.delete(ref);
  if (url !== undefined) forgetImage(url);
  for (const listener of [...(listeners.get(ref) ?? [])]) {
    try {
      listener();
    } catch {
      // One broken listener must not keep the others from reloading.
    }
  }
}

export function libraryEntry(id: string): LibraryRow | undefined {
  return index.get(id);
}

export function noteLibraryRow(row: LibraryRow): void {
  const id = text(row.id);
  if (id === "") return;
  const before = index.get(id);
  index.set(id, row);
  if (!sameRow(before, row)) forget(toLibraryRef(id));
}

export function setLibraryIndex(rows: readonly LibraryRow[]): void {
  const next = new Map<string, LibraryRow>();
  for (const row of rows) {
    const id = text(row.id);
    if (id !== "") next.set(id, row);
  }
  const old = index;
  index = next;
  for (const [id, row] of old) if (!sameRow(row, next.get(id))) forget(toLibraryRef(id));
  for (const id of next.keys()) if (!old.has(id) && listeners.has(toLibraryRef(id))) forget(toLibraryRef(id));
  indexSet = true;
  const waiters = indexWaiters;
  indexWaiters = [];
  for (const wake of waiters) wake();
}

function waitForIndex(): Promise<void> {
  if (indexSet) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(done, INDEX_WAIT_MS);
    function done(): void {
      clearTimeout(timer);
      indexWaiters = indexWaiters.filter((w) => w !== done);
      resolve();
    }
    indexWaiters.push(done);
  });
}

export async function libraryPathForRow(row: LibraryRow): Promise<string> {
  const ext = text(row.extPath);
  if (ext !== "") {
    await shellApi.allowAssetPath(ext).catch(() => undefined);
    return ext;
  }
  const owner = text(row.ownerId);
  const name = text(row.name);
  if (owner === "" || name === "") throw new Error(t("err.file_meta"));
  const folder = await filesApi.getFolderPath(owner);
  if (!folder) throw new Error(t("err.no_object_folder"));
  return `${folder.replace(/[\\/]+$/, "")}/${name}`;
}

export async function libraryFilePath(id: string): Promise<string> {
  if (!index.has(id) && !indexSet) await waitForIndex();
  const row = index.get(id);
  if (!row) throw new Error("unknown media id");
  return libraryPathForRow(row);
}

/** The URL with "?v=" and the URL-encoded join of id and stamp; empty parts are left out. */
export function versionedUrl(url: string, id: string | null | undefined, stamp: string | null | undefined): string {
  const parts = [id ?? "", stamp ?? ""].filter((p) => p !== "");
  if (parts.length === 0) return url;
  return `${url}${url.includes("?") ? "&" : "?"}v=${encodeURIComponent(parts.join("."))}`;
}

function once(ref: string, make: () => Promise<string>): Promise<string> {
  const have = resolved.get(ref);
  if (have !== undefined) return Promise.resolve(have);
  const running = pending.get(ref);
  if (running) return running;
  const job = make().then(
    (url) => {
      // A drop while resolving leaves the answer out of the cache.
      if (pending.get(ref) === job) {
        pending.delete(ref);
        resolved.set(ref, url);
      }
      return url;
    },
    (e: unknown) => {
      if (pending.get(ref) === job) pending.delete(ref);
      throw e;
    },
  );
  pending.set(ref, job);
  return job;
}

/** The asset URL of a path the asset protocol is allowed to serve. */
async function shownUrl(path: string): Promise<string> {
  await shellApi.allowAssetPath(path).catch(() => undefined);
  return assetUrl(path);
}

export function resolveLibraryRef(ref: string): Promise<string> {
  const id = mediaIdFromRef(ref);
  if (id === null) return Promise.resolve(ref);
  return once(ref, async () => {
    const path = await libraryFilePath(id);
    const stamp = await projfsApi.stamp(path).catch(() => null);
    return versionedUrl(await shownUrl(path), id, stamp ?? "");
  });
}

export function resolveLocalMedia(ref: string): Promise<string> {
  if (isLibraryRef(ref)) return resolveLibraryRef(ref);
  if (!isLocalMediaRef(ref)) return Promise.resolve(ref);
  return once(ref, async () => shownUrl(await mediaLibraryApi.getMediaPath(ref.slice(LOCAL.length))));
}

const previewKey = (ref: string): string => `preview:${ref}`;

export async function resolvePreview(ref: string): Promise<string> {
  const id = mediaIdFromRef(ref);
  const proxy = id === null ? "" : text(libraryEntry(id)?.proxy);
  if (proxy === "") return resolveLocalMedia(ref);
  const key = previewKey(ref);
  return once(key, () => shownUrl(proxy));
}

export const cachedRef = (ref: string): string | undefined => resolved.get(ref);
export const cachedPreview = (ref: string): string | undefined => resolved.get(previewKey(ref)) ?? resolved.get(ref);

export function getMediaPath(ref: string): Promise<string> {
  const id = mediaIdFromRef(ref);
  if (id !== null) return libraryFilePath(id);
  if (isLocalMediaRef(ref)) return mediaLibraryApi.getMediaPath(ref.slice(LOCAL.length));
  return Promise.reject(new Error("not a local-media ref"));
}

export function onRefChange(ref: string, listener: Listener): () => void {
  let set = listeners.get(ref);
  if (!set) listeners.set(ref, (set = new Set()));
  set.add(listener);
  return () => {
    const s = listeners.get(ref);
    s?.delete(listener);
    if (s && s.size === 0) listeners.delete(ref);
  };
}

/** Drops the reference so it loads again; false after three refreshes within a minute. */
export function refreshRef(ref: string, now: number = Date.now()): boolean {
  const recent = (refreshes.get(ref) ?? []).filter((t) => now - t < REFRESH_WINDOW_MS);
  if (recent.length >= REFRESH_MAX) {
    refreshes.set(ref, recent);
    return false;
  }
  refreshes.set(ref, [...recent, now]);
  forget(ref);
  forget(previewKey(ref));
  return true;
}

export const inMemoryOk = (size: number): boolean => size <= STREAM_FROM;

function extOfDataUrl(dataUrl: string): string {
  const head = dataUrl.slice(5, Math.max(5, dataUrl.indexOf(",")));
  const type = head.split(";")[0] || "image/jpeg";
  const sub = type.includes("/") ? type.slice(type.indexOf("/") + 1) : "";
  return sub === "" ? "jpg" : sub;
}

async function storedRef(relpath: string): Promise<string> {
  const ref = toLocalMediaRef(relpath);
  try {
    await preloadImage(await resolveLocalMedia(ref));
  } catch {
    // The picture is stored; a preload that cannot start changes nothing.
  }
  return ref;
}

export async function saveMediaFromDataUrl(dataUrl: string, ext: string = extOfDataUrl(dataUrl)): Promise<string> {
  if (!dataUrl.startsWith("data:") || !dataUrl.includes(",")) throw new Error("not a data URL");
  const base64 = dataUrl.slice(dataUrl.indexOf(",") + 1);
  return storedRef(await mediaLibraryApi.saveMedia(base64, ext));
}

// The extension the asset protocol serves a picture's type by.
const PICTURE_EXT: Readonly<Record<string, string>> = { "svg+xml": "svg", jpeg: "jpg" };

/** A stored picture of a data URL under the extension of its subtype ("svg+xml" → "svg", "jpeg" → "jpg"). */
export const savePictureFromDataUrl = (dataUrl: string): Promise<string> => {
  const ext = extOfDataUrl(dataUrl).toLowerCase();
  return saveMediaFromDataUrl(dataUrl, PICTURE_EXT[ext] ?? ext);
};

export async function saveMediaFromPath(path: string): Promise<string> {
  return storedRef(await mediaLibraryApi.saveMediaFromPath(path));
}

function extOfFile(file: File): string {
  const dot = file.name.lastIndexOf(".");
  if (dot > 0 && dot < file.name.length - 1) return file.name.slice(dot + 1).toLowerCase();
  const slash = file.type.indexOf("/");
  if (slash >= 0 && slash < file.type.length - 1) return file.type.slice(slash + 1);
  return "bin";
}

export async function saveMediaFromFile(file: File): Promise<string> {
  if (!inMemoryOk(file.size)) {
    const rel = text(await uploadMedia(file, extOfFile(file)));
    if (rel === "") throw new Error("upload_finish_media: no file name in the answer");
    return toLocalMediaRef(rel);
  }
  return saveMediaFromDataUrl(await blobToDataUrl(file));
}

/** Clears every cache; for tests and a change of storage root. */
export function resetMediaRefs(): void {
  index = new Map();
  indexSet = false;
  indexWaiters = [];
  resolved.clear();
  pending.clear();
  listeners.clear();
  refreshes.clear();
}
