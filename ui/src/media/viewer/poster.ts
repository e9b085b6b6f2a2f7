// The poster of a media clip's row (its first frame), shown by the viewer
// while the clip's element has no picture yet or its viewing copy is prepared.
import { useEffect, useState } from "react";
import { appStore } from "../../core/store/appStore";
import { resolveLocalMedia } from "../../core/media/refs";

const thumbOf = (mediaId: string | null | undefined): string => {
  const row = mediaId ? appStore.getState().data?.media.find((m) => m.id === mediaId) : undefined;
  return typeof row?.thumb === "string" ? row.thumb : "";
};

/** The address of the row's poster, or undefined while there is none. */
export function usePoster(mediaId: string | null | undefined): string | undefined {
  const thumb = thumbOf(mediaId);
  const [url, setUrl] = useState<{ thumb: string; url: string } | null>(null);
  useEffect(() => {
    if (!thumb) return;
    let live = true;
    resolveLocalMedia(thumb).then(
      (u) => live && setUrl({ thumb, url: u }),
      () => undefined,
    );
    return () => void (live = false);
  }, [thumb]);
  return url && url.thumb === thumb ? url.url : undefined;
}
