// The pictures of sequence items in the project panel: each sequence's first
// frame, shown once the path is in the asset scope.
import { useEffect, useState } from "react";
import { assetUrl } from "../../core/media/assetUrl";
import { shellApi } from "../../core/native/shell";
import type { MediaSource } from "../../montage";
import { firstFramePath } from "./sequences";

// Paths already allowed, across editors: the scope lasts as long as the program.
const allowed = new Set<string>();

/** Source id → the address of its first frame, for the sequences whose frame may be shown. */
export function useSeqPictures(sources: readonly MediaSource[]): ReadonlyMap<string, string> {
  const [, setTick] = useState(0);
  const paths = sources.flatMap((s) => {
    const path = s.kind === "seq" && s.seq ? firstFramePath(s.seq) : null;
    return path ? [[s.id, path] as const] : [];
  });
  const key = paths.map(([, p]) => p).join("\n");
  useEffect(() => {
    let live = true;
    const fresh = key.split("\n").filter((p) => p && !allowed.has(p));
    if (!fresh.length) return;
    void Promise.all(fresh.map((p) => shellApi.allowAssetPath(p).then(() => allowed.add(p), () => undefined))).then(() => live && setTick((n) => n + 1));
    return () => {
      live = false;
    };
  }, [key]);
  return new Map(paths.filter(([, p]) => allowed.has(p)).map(([id, p]) => [id, assetUrl(p)]));
}
