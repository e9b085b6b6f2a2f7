// A local file or a media reference as a URL the page may load: a plain
// path is allowed to the asset protocol first (a refusal leaves it out),
// a library or media-folder reference resolves through the media refs.
import { useEffect, useState } from "react";
import { assetUrl } from "../../core/media/assetUrl";
import { isManagedRef, resolveLocalMedia } from "../../core/media/refs";
import { shellApi } from "../../core/native/shell";

async function urlOf(src: string): Promise<string> {
  if (isManagedRef(src)) return resolveLocalMedia(src);
  await shellApi.allowAssetPath(src);
  return assetUrl(src);
}

export function useFileUrl(src: string | null): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    setUrl(null);
    if (!src) return;
    let live = true;
    urlOf(src).then(
      (u) => live && setUrl(u),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [src]);
  return url;
}
