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
