// A ready view-cache chunk in place of the layers: its rendered file played
// by the same element sync as a media clip, and touched so the cache keeps it.
import { useEffect } from "react";
import { viewCacheApi } from "../../core/native/viewCache";
import type { Composition, MediaSource, TimelineClip } from "../../montage/types";
import { ClipVideo } from "./ClipVideo";

export interface Chunk {
  index: number;
  /** Its start on the composition's time. */
  a: number;
  path: string;
}

export function ChunkFrame({ chunk, comp, time, playing, rate }: { chunk: Chunk; comp: Composition; time: number; playing: boolean; rate: number }) {
  useEffect(() => {
    viewCacheApi.touch(chunk.path).catch((e: unknown) => console.warn("view_cache_touch failed", e));
  }, [chunk.path]);
  // The chunk as a clip from its start, its file as the source's ready copy.
  const clip = { id: `chunk:${chunk.path}`, trackId: "", sourceId: "", at: chunk.a, in: 0, out: Number.MAX_SAFE_INTEGER, speed: 1 } as TimelineClip;
  const source = { id: "", kind: "media", mediaId: null, name: "", fps: comp.fps > 0 ? comp.fps : 25, proxy: chunk.path } as unknown as MediaSource;
  return (
    <div className="qn-viewer__layers" data-chunk={chunk.index} style={{ width: comp.w, height: comp.h, background: comp.bg ?? "#000" }}>
      <ClipVideo clip={clip} source={source} time={time} playing={playing} rate={rate} proxies />
    </div>
  );
}
