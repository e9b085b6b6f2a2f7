// A copy of a video element's picture on a canvas laid over it, shown while
// the element's own layer cannot be trusted. This web view's player now and
// then puts on the screen something other than the frame it has: nothing for
// a fresh paused element (its compositing layer came after the frame), the
// frame of the seek before for a paused element sought again, and nothing
// while a playing element seeks (its picture is flushed until the new one
// decodes, most of a second for a VP9 file on a loaded machine). A canvas
// drawing from the element gets its true frame, though only a little after
// the element says it has it (its frame callback and "seeked" can come
// before the player has handed the new picture over), so: while paused a
// copy made at each of those and again a little later covers the element;
// while playing the element shows itself once it has presented two new
// frames since play started, or since a correcting seek, which first copies
// the picture it is about to lose.

/** The longest side a copy is kept at: enough for a full-screen viewer on a 1080p display. */
export const STILL_SIDE_MAX = 1920;
/** New frames a playing element presents before its own layer is shown again. */
export const FRESH_FRAMES = 2;
/**
 * After a paused element's news, the copy is made again at these delays (ms), unless newer news came. A copy of a
 * 1080p frame takes the page about 100 ms on two loaded cores, so they are few, and none is made on the way through
 * a queue of seeks.
 */
export const RECOPY_MS = [250, 1000];

/** Draws the element's current picture onto the canvas; false when there is none to draw. */
export function copyPicture(v: HTMLVideoElement, c: HTMLCanvasElement | null): boolean {
  if (!c || v.readyState < 2 || !v.videoWidth || !v.videoHeight) return false;
  const k = Math.min(1, STILL_SIDE_MAX / Math.max(v.videoWidth, v.videoHeight));
  const w = Math.max(1, Math.round(v.videoWidth * k));
  const h = Math.max(1, Math.round(v.videoHeight * k));
  if (c.width !== w || c.height !== h) {
    c.width = w;
    c.height = h;
  }
  const ctx = c.getContext("2d");
  if (!ctx) return false;
  try {
    ctx.drawImage(v, 0, 0, w, h);
    return true;
  } catch {
    return false;
  }
}

export interface PictureCover {
  /** Before a correcting seek while playing: the picture is copied and covers the element until it presents again. */
  beforeSeek(): void;
  stop(): void;
}

/** Keeps the canvas over the element in step with the frames it presents; see above. */
export function coverPicture(v: HTMLVideoElement, canvas: () => HTMLCanvasElement | null): PictureCover {
  let fresh = 0;
  const show = (c: HTMLCanvasElement, on: boolean) => {
    if (on) c.removeAttribute("hidden");
    else c.setAttribute("hidden", "");
  };
  const cover = () => {
    const c = canvas();
    if (c && copyPicture(v, c)) show(c, true);
    fresh = 0;
  };
  const settled = () => v.paused && !v.seeking && v.dataset.pendingSeek === undefined;
  let later: ReturnType<typeof setTimeout>[] = [];
  const news = () => {
    later.forEach(clearTimeout);
    later = [];
    if (!settled()) return;
    cover();
    later = RECOPY_MS.map((ms) => setTimeout(() => settled() && cover(), ms));
  };
  const tick = () => {
    const c = canvas();
    if (!c) return;
    if (v.paused) news();
    else if (!c.hidden && !v.seeking && ++fresh >= FRESH_FRAMES) show(c, false);
  };
  const played = () => void (fresh = 0);
  v.addEventListener("play", played);
  v.addEventListener("seeked", news);
  v.addEventListener("loadeddata", news);
  let id = 0;
  const rvfc = typeof v.requestVideoFrameCallback === "function";
  const next = () => {
    tick();
    id = v.requestVideoFrameCallback(next);
  };
  if (rvfc) id = v.requestVideoFrameCallback(next);
  return {
    beforeSeek: cover,
    stop: () => {
      later.forEach(clearTimeout);
      v.removeEventListener("play", played);
      v.removeEventListener("seeked", news);
      v.removeEventListener("loadeddata", news);
      if (rvfc) v.cancelVideoFrameCallback(id);
    },
  };
}
