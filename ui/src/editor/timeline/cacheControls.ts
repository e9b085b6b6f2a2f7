// The timeline's view-cache controls: the toolbar button and keys that start
// or stop the build, clearing, and the chunk states the ruler line draws.
import { useEffect, useState } from "react";
import { viewCacheApi } from "../../core/native/viewCache";
import { findEditorPage, type EditorPage } from "../editorPages";
import type { WorkingTimeline } from "../../montage";
import { chunksOf, viewCacheOf, type ChunkState, type ViewCache, type ViewCacheState } from "../export/viewCache";

// Judging chunks flattens the composition once per chunk: wait for the edits to settle.
const REFRESH_DELAY_MS = 800;

/** The page's view cache; looked up by key so that a reopened page is the one it reads. */
export function pageViewCache(page: EditorPage): ViewCache {
  const now = () => findEditorPage(page.key) ?? page;
  return viewCacheOf(page.key, () => now().session.project(), () => now().session.timeline().id);
}

/** The button and edit.cache: stops a running build, else builds the work area or from the playhead on. */
export function toggleViewCache(page: EditorPage): void {
  const cache = pageViewCache(page);
  if (cache.state().busy) return cache.cancel();
  const range = page.session.timeline().range;
  void (range ? cache.start(range.a, range.b) : cache.start(page.time));
}

export function clearViewCache(page: EditorPage): void {
  const cache = pageViewCache(page);
  cache.cancel();
  void cache.clear();
}

export interface CacheSegment {
  index: number;
  a: number;
  b: number;
  state: ChunkState;
  /** The chunk being built now. */
  building: boolean;
}

/**
 * One segment per chunk of the composition as it is now: the judged state where
 * the cache knows a chunk of the same bounds, "none" where it does not (a
 * different composition, or bounds moved by an edit not judged yet).
 */
export function cacheSegments(state: ViewCacheState, tl: Pick<WorkingTimeline, "id" | "fps" | "clips" | "durMode" | "durSec">): CacheSegment[] {
  const known = state.compId === tl.id ? state.chunks : [];
  return chunksOf(tl).map((c) => {
    const k = known.find((x) => x.index === c.index && Math.abs(x.a - c.a) < 1e-6 && Math.abs(x.b - c.b) < 1e-6);
    return { ...c, state: k?.state ?? "none", building: state.compId === tl.id && state.busy?.index === c.index };
  });
}

/**
 * The cache state of the page, judged again a moment after each edit and after
 * each build, but only once something is stored: an empty cache is all "none".
 */
export function useViewCacheState(page: EditorPage): ViewCacheState {
  const cache = pageViewCache(page);
  // The project object changes with each edit only; the working timeline is made anew on each read.
  const project = page.session.project();
  const [state, setState] = useState(cache.state);
  useEffect(() => cache.subscribe(setState), [cache]);
  const idle = !state.busy;
  useEffect(() => {
    if (!idle) return;
    let gone = false;
    const timer = setTimeout(() => {
      const id = page.session.timeline().id;
      viewCacheApi.list(id).then(
        (stored) => !gone && !cache.state().busy && (stored.length || cache.state().chunks.length) && void cache.refresh(),
        () => undefined,
      );
    }, REFRESH_DELAY_MS);
    return () => ((gone = true), clearTimeout(timer));
  }, [cache, project, idle]);
  return state;
}
