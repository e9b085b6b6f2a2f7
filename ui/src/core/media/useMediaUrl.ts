// The page address of a media-library row for a component. The first look at
// a row not yet resolved answers null; the component draws again once the
// resolution completes, so a player or picture never stays empty.
import { useEffect, useReducer, useRef } from "react";
import { mediaUrlOf, onMediaUrl } from "./mediaApi";

export function useMediaUrl(mediaId: string | null | undefined): string | null {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const url = mediaId ? mediaUrlOf(mediaId) : null;
  const shown = useRef(url);
  shown.current = url;
  useEffect(() => {
    if (!mediaId) return;
    const off = onMediaUrl((id) => {
      if (id === mediaId) redraw();
    });
    // Resolved between the render and this subscription: nothing would tell.
    if (shown.current === null && mediaUrlOf(mediaId) !== null) redraw();
    return off;
  }, [mediaId]);
  return url;
}
