// The address a picture or media item's `src` loads from: a media-library
// or media-store reference is resolved through the media interface (and
// again when it is refreshed); a data URL or web address is used as it is.
import { useEffect, useState } from "react";
import { cachedRef, isManagedRef, onRefChange, resolveLocalMedia } from "../../core/media/refs";

const direct = (src: string): string | null => (/^(data:image\/|https?:|blob:|asset:)/i.test(src) ? src : null);

/** The loadable address, or null while it is resolved or when it cannot be. */
export function useSrc(src: unknown): string | null {
  const ref = typeof src === "string" ? src : "";
  const managed = isManagedRef(ref);
  const [url, setUrl] = useState<string | null>(() => (managed ? (cachedRef(ref) ?? null) : direct(ref)));
  useEffect(() => {
    if (!managed) {
      setUrl(direct(ref));
      return;
    }
    let live = true;
    const load = () =>
      resolveLocalMedia(ref).then(
        (u) => live && setUrl(u),
        () => live && setUrl(null),
      );
    void load();
    const off = onRefChange(ref, () => void load());
    return () => {
      live = false;
      off();
    };
  }, [ref, managed]);
  return url;
}

const aspects = new Map<string, number>();

/** The aspect of a picture source already drawn on the board, when known. */
export function knownAspect(src: unknown): number | undefined {
  if (typeof src !== "string" || src === "") return undefined;
  const url = isManagedRef(src) ? cachedRef(src) : direct(src);
  return url ? aspects.get(url) : undefined;
}

/** The natural aspect (width / height) of the picture at the address, once it has loaded. */
export function useAspect(url: string | null): number | undefined {
  const [aspect, setAspect] = useState<number | undefined>(() => (url ? aspects.get(url) : undefined));
  useEffect(() => {
    if (!url) return setAspect(undefined);
    const known = aspects.get(url);
    if (known) return setAspect(known);
    let live = true;
    const img = new Image();
    img.onload = () => {
      if (img.naturalWidth > 0 && img.naturalHeight > 0) {
        if (aspects.size > 500) aspects.clear();
        aspects.set(url, img.naturalWidth / img.naturalHeight);
        if (live) setAspect(img.naturalWidth / img.naturalHeight);
      }
    };
    img.src = url;
    return () => {
      live = false;
    };
  }, [url]);
  return aspect;
}

/** The natural pixel size of the picture at `src`, null until it has loaded. */
export function useNaturalSize(src: unknown): { w: number; h: number } | null {
  const url = useSrc(src);
  const [size, setSize] = useState<{ w: number; h: number } | null>(null);
  useEffect(() => {
    setSize(null);
    if (!url) return;
    let live = true;
    const img = new Image();
    img.onload = () => live && setSize({ w: img.naturalWidth, h: img.naturalHeight });
    img.src = url;
    return () => {
      live = false;
    };
  }, [url]);
  return size;
}
