// Emptying a media element safely in this web view.

/** How long an element that is still opening its file is left alone before it is emptied anyway. */
export const SETTLE_WAIT_MS = 5000;

/**
 * Runs `then` once the element has opened its file (its first frame is
 * there) or failed, at the latest after `boundMs`. This view's player
 * deadlocks when an element is emptied while its demuxer is still announcing
 * the file's streams: the main thread waits for the streaming thread, which
 * waits for the main thread. An element that loads nothing runs it at once.
 */
export function whenSettled(media: HTMLMediaElement, then: () => void, boundMs = SETTLE_WAIT_MS): void {
  const opening = media.networkState === media.NETWORK_LOADING && media.readyState < media.HAVE_CURRENT_DATA && !media.error;
  if (!opening) return then();
  let timer = 0;
  const done = () => {
    window.clearTimeout(timer);
    media.removeEventListener("loadeddata", done);
    media.removeEventListener("error", done);
    then();
  };
  timer = window.setTimeout(done, boundMs);
  media.addEventListener("loadeddata", done);
  media.addEventListener("error", done);
}

/** Drops what the element plays, so a re-pointed element neither shows nor reports the old file as ready. */
export function emptyMedia(media: HTMLMediaElement): void {
  media.pause();
  media.removeAttribute("src");
  media.load();
}

/** Releases what feeds the element and empties it, once it has settled. */
export function emptyWhenSettled(media: HTMLMediaElement, release?: (() => void) | null, after?: () => void): void {
  whenSettled(media, () => {
    release?.();
    emptyMedia(media);
    after?.();
  });
}
