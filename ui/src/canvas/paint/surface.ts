// Canvas surfaces of strokes and layers, and storing one as a PNG in the
// media store.
import { saveMediaFromDataUrl } from "../../core/media/refs";

export function newSurface(w: number, h: number): HTMLCanvasElement {
  const c = document.createElement("canvas");
  c.width = Math.max(1, Math.round(w));
  c.height = Math.max(1, Math.round(h));
  return c;
}

export const ctxOf = (c: HTMLCanvasElement): CanvasRenderingContext2D => {
  const ctx = c.getContext("2d", { willReadFrequently: false });
  if (!ctx) throw new Error("no 2D canvas");
  return ctx;
};

/** Stores the surface as a PNG through the media store; answers its media reference. */
export async function storeSurface(c: HTMLCanvasElement): Promise<string> {
  return saveMediaFromDataUrl(c.toDataURL("image/png"), "png");
}

export const errorText = (e: unknown): string => (e instanceof Error ? e.message : typeof e === "string" ? e : String(e));

/** Resolves once the picture at the address has decoded, or after `ms` at the latest. */
export function decodedOrLate(url: string | null, ms = 2000): Promise<void> {
  if (!url) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    const img = new Image();
    img.src = url;
    img.decode().then(
      () => (clearTimeout(timer), resolve()),
      () => (clearTimeout(timer), resolve()),
    );
  });
}
