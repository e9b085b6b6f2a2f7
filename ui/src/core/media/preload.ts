// Pictures loaded ahead so editors can draw them at once. One load per URL;
// a load never fails, it only marks the URL as failed.
import { isAssetUrl } from "./assetUrl";

const loaded = new Set<string>();
const failed = new Set<string>();
const pending = new Map<string, Promise<string>>();

// Our own host and non-web URLs load with CORS so a canvas stays readable;
// other web hosts may not send the headers.
export function wantsCors(url: string): boolean {
  return isAssetUrl(url) || !/^https?:/i.test(url);
}

export function preloadImage(url: string): Promise<string> {
  if (loaded.has(url)) return Promise.resolve(url);
  const running = pending.get(url);
  if (running) return running;
  const job = new Promise<string>((resolve) => {
    const img = new Image();
    if (wantsCors(url)) img.crossOrigin = "anonymous";
    let settled = false;
    const finish = (ok: boolean): void => {
      if (settled) return;
      settled = true;
      if (pending.get(url) === job) pending.delete(url);
      (ok ? loaded : failed).add(url);
      (ok ? failed : loaded).delete(url);
      resolve(url);
    };
    img.onload = () => finish(true);
    img.onerror = () => finish(false);
    img.src = url;
    if (typeof img.decode === "function") img.decode().then(() => finish(true), () => undefined);
  });
  pending.set(url, job);
  return job;
}

export function forgetImage(url: string): void {
  loaded.delete(url);
  failed.delete(url);
  pending.delete(url);
}

export const isImageLoaded = (url: string): boolean => loaded.has(url);
export const isImageFailed = (url: string): boolean => failed.has(url);
