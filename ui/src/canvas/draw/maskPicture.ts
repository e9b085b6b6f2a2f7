// The alpha picture of an item's vector masks as an address a CSS mask can
// use. It is made off the drawing pass, kept by the masks' key, and a new
// picture takes the old one's place only once it is decoded and two frames
// have passed, so the item never shows unmasked in between.
import { useEffect, useState } from "react";
import { clampScale, maskAlpha, maskKey } from "../masks/alpha";
import { isActive, masksOf } from "../masks/records";
import { itemBox } from "../model/readers";
import type { CanvasItem, ItemMask } from "../model/types";

const urls = new Map<string, Promise<string | null>>();
const MAX_URLS = 200;

async function toUrl(surface: HTMLCanvasElement | OffscreenCanvas): Promise<string | null> {
  try {
    const blob = "convertToBlob" in surface ? await surface.convertToBlob({ type: "image/png" }) : await new Promise<Blob | null>((r) => (surface as HTMLCanvasElement).toBlob(r, "image/png"));
    return blob ? URL.createObjectURL(blob) : null;
  } catch {
    return null;
  }
}

function pictureFor(key: string, make: () => HTMLCanvasElement | OffscreenCanvas | null): Promise<string | null> {
  const known = urls.get(key);
  if (known) return known;
  if (urls.size >= MAX_URLS) {
    const [oldest, gone] = urls.entries().next().value as [string, Promise<string | null>];
    urls.delete(oldest);
    void gone.then((u) => u && URL.revokeObjectURL(u));
  }
  const job = new Promise<void>((r) => setTimeout(r, 0)).then(() => {
    const surface = make();
    return surface ? toUrl(surface) : null;
  });
  urls.set(key, job);
  return job;
}

const frames = (n: number) => new Promise<void>((r) => {
  const step = (left: number) => (left <= 0 ? r() : requestAnimationFrame(() => step(left - 1)));
  step(n);
});

/** The key of an item's mask picture at a scale, or null when none of its masks is active. */
export function maskPictureKey(item: CanvasItem, scale: number): string | null {
  const active = masksOf(item).filter(isActive);
  if (active.length === 0) return null;
  const box = itemBox(item);
  return maskKey(active, { w: box.w, h: box.h }, clampScale(scale));
}

/** The mask picture's address to show, or null while there is none yet (then the item waits hidden). */
export function useMaskPicture(item: CanvasItem, scale: number): { key: string | null; url: string | null } {
  const key = maskPictureKey(item, scale);
  const [shown, setShown] = useState<{ key: string | null; url: string | null }>({ key: null, url: null });
  useEffect(() => {
    if (!key) {
      setShown({ key: null, url: null });
      return;
    }
    let live = true;
    const s = clampScale(scale);
    void pictureFor(key, () => maskAlpha(masksOf(item), { w: itemBox(item).w, h: itemBox(item).h }, s)).then(async (url) => {
      if (!url || !live) return;
      const img = new Image();
      img.src = url;
      try {
        await img.decode();
      } catch {
        // Shown anyway: a picture that does not decode here will not decode later.
      }
      await frames(2);
      if (live) setShown({ key, url });
    });
    return () => {
      live = false;
    };
    // The key says everything the picture depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  // The last picture made stays shown until the new one is ready; none shows nothing (hidden).
  return { key, url: key ? shown.url : null };
}

/** The alpha picture of masks over a board area (an adjustment layer's), or null while there is none. */
export function useAreaMaskPicture(masks: readonly ItemMask[], area: { x: number; y: number; w: number; h: number }, scale: number): string | null {
  const active = masks.filter(isActive);
  const s = clampScale(scale);
  const where = { w: area.w, h: area.h, ox: area.x, oy: area.y };
  const key = active.length && area.w > 0 && area.h > 0 ? `${maskKey(active, where, s)}@${area.x},${area.y}` : null;
  const [shown, setShown] = useState<{ key: string; url: string } | null>(null);
  useEffect(() => {
    if (!key) return;
    let live = true;
    void pictureFor(key, () => maskAlpha(masks, where, s)).then((url) => live && url && setShown({ key, url }));
    return () => {
      live = false;
    };
    // The key says everything the picture depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return key && shown?.key === key ? shown.url : null;
}

