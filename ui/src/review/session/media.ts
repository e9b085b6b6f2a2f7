// Where a version's file is: a library or media-folder reference resolved
// to its path, a plain path as it is; and the page address of a picture.
import { useEffect, useState } from "react";
import { assetUrl } from "../../core/media/assetUrl";
import { getMediaPath, isManagedRef } from "../../core/media/refs";
import { shellApi } from "../../core/native/shell";

export async function sourcePath(src: string): Promise<string> {
  if (!src) throw new Error("no source");
  return isManagedRef(src) ? getMediaPath(src) : src;
}

export async function pictureUrl(src: string): Promise<string> {
  const path = await sourcePath(src);
  await shellApi.allowAssetPath(path).catch(() => undefined);
  return assetUrl(path);
}

/** The resolved value of a source, null until it is known or when it cannot be resolved. */
export function useResolved(src: string, resolve: (src: string) => Promise<string>): string | null {
  const [got, setGot] = useState<{ src: string; value: string | null } | null>(null);
  useEffect(() => {
    let live = true;
    if (!src) return;
    resolve(src).then(
      (value) => live && setGot({ src, value }),
      () => live && setGot({ src, value: null }),
    );
    return () => {
      live = false;
    };
  }, [src, resolve]);
  return got && got.src === src ? got.value : null;
}
