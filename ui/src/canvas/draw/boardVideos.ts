// The board's hold on its local video players: which cards have one now,
// worked out again once a frame while the view moves, when the items, the
// playing cards, a file's decoded size or the budget change.
import { useLayoutEffect, useMemo } from "react";
import { appStore } from "../../core/store/appStore";
import { observable, useSlice, type Observable } from "../../core/store/observable";
import { mediaMaxOf, onDecodedSize } from "../../media/viewer/liveBudget";
import type { CanvasItem } from "../model/types";
import type { BoardEditor } from "../board/editor";
import { visibleBoard } from "../board/view";
import { cullIndex } from "./cull";
import { videoPlayers, type BoardVideo } from "./videoBudget";

export interface BoardVideos {
  live: Observable<{ ids: ReadonlySet<string> }>;
  /** A card tells when the user plays or stops it, or asks for a player to play. */
  setPlaying: (id: string, on: boolean) => void;
}

const sameSet = (a: ReadonlySet<string>, b: ReadonlySet<string>): boolean => a.size === b.size && [...a].every((id) => b.has(id));

type Local = Omit<BoardVideo, "playing" | "held">;

/** The board's local videos with a file and a known place, looked for once per list. */
function localVideos(items: readonly CanvasItem[]): Local[] {
  const bounds = cullIndex(items).bounds;
  const out: Local[] = [];
  for (const item of items) {
    if (item.type !== "localvideo" || item.hidden === true || typeof item.src !== "string" || item.src === "") continue;
    const box = bounds.get(item.id);
    if (box) out.push({ id: item.id, box, file: item.src });
  }
  return out;
}

export function useBoardVideos(editor: BoardEditor, items: readonly CanvasItem[], size: { w: number; h: number }): BoardVideos {
  const playing = useMemo(() => observable<{ ids: ReadonlySet<string> }>({ ids: new Set() }), []);
  const videos = useMemo<BoardVideos>(
    () => ({
      live: observable<{ ids: ReadonlySet<string> }>({ ids: new Set() }),
      setPlaying: (id, on) =>
        playing.setState((s) => {
          if (s.ids.has(id) === on) return s;
          const ids = new Set(s.ids);
          if (on) ids.add(id);
          else ids.delete(id);
          return { ids };
        }),
    }),
    [playing],
  );
  const max = mediaMaxOf(useSlice(appStore, (s) => s.data?.settings));
  const locals = useMemo(() => localVideos(items), [items]);
  useLayoutEffect(() => {
    const apply = () => {
      const { ids: on } = playing.getState();
      const { ids: held } = videos.live.getState();
      // Before the area is measured nothing is known to be in view.
      const next = size.w > 0 && locals.length > 0 ? videoPlayers(locals.map((v) => ({ ...v, playing: on.has(v.id), held: held.has(v.id) })), visibleBoard(editor.view(), size.w, size.h), max) : new Set<string>();
      if (!sameSet(next, held)) videos.live.setState({ ids: next });
    };
    apply();
    if (locals.length === 0) return;
    let frame = 0;
    const soon = () => {
      if (!frame) frame = requestAnimationFrame(() => ((frame = 0), apply()));
    };
    const offs = [editor.viewStore.subscribe(soon), playing.subscribe(soon), onDecodedSize(soon)];
    return () => {
      for (const off of offs) off();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [editor, locals, size.w, size.h, max, playing, videos]);
  return videos;
}

const ALWAYS = observable<{ ids: ReadonlySet<string> | null }>({ ids: null });

/** Whether the card holds a player: always where no board bounds them (an exported board). */
export function useHoldsPlayer(videos: BoardVideos | undefined, id: string): boolean {
  const store = (videos?.live ?? ALWAYS) as Observable<{ ids: ReadonlySet<string> | null }>;
  return useSlice(store, (s) => s.ids === null || s.ids.has(id));
}
