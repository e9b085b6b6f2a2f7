// A copy of a video element's picture on a canvas laid over it, shown while
// the element's own layer cannot be trusted. This web view's player now and
// then puts on the screen something other than the frame it has: nothing for
// a fresh paused element (its compositing layer came after the frame), the
// frame of the seek before for a paused element sought again, and nothing
// while a playing element seeks (its picture is flushed until the new one
// decodes, most of a second for a VP9 file on a loaded machine). A canvas
// drawing from the element gets its true frame, though only a little after
// the element says it has it (its frame callback and "seeked" can come
// before the player has handed the new picture over), and only until the
// player lets go of it, so: while paused a copy made at each of those and
// again a little later covers the element. While playing, the copy moves under
// the element once it has presented two new frames since play started, with
// a copy made then: an element without a picture is see-through, so the copy
// shows for as long as the element's own picture takes to reach the screen
// (up to a second after its frame callbacks on a loaded machine), and the
// element covers it the moment its picture is there. A seek while playing
// can paint the element black instead: a copy made just before it covers the
// element until it has presented two new frames after it.

/** The longest side a copy is kept at: enough for a full-screen viewer on a 1080p display. */
export const STILL_SIDE_MAX = 1920;
/** Times closer than this are one frame's. */
const SAME_FRAME_S = 0.01;
/** New frames a playing element presents before its own layer is shown again. */
export const FRESH_FRAMES = 2;
/**
 * After a paused element's news, the copy is made again at these delays (ms), unless newer news came. A copy of a
 * 1080p frame takes the page about 100 ms on two loaded cores, so they are few, and none is made on the way through
 * a queue of seeks.
 */
export const RECOPY_MS = [250, 1000, 2500];

let scratch: HTMLCanvasElement | null = null;

/** Whether a drawn picture has anything in it: at the middle and towards the four corners. */
function drawn(ctx: CanvasRenderingContext2D, w: number, h: number): boolean {
  for (const [fx, fy] of [[0.5, 0.5], [0.25, 0.25], [0.75, 0.25], [0.25, 0.75], [0.75, 0.75]] as const)
    if ((ctx.getImageData(Math.floor(fx * w), Math.floor(fy * h), 1, 1).data[3] ?? 0) > 0) return true;
  return false;
}

/**
 * Draws the element's current picture onto the canvas; false when there is none to draw. The player hands its
 * picture to the screen and then lets go of it, and a draw after that draws nothing: the picture is drawn apart
 * first, and the canvas keeps what it had when that comes out empty.
 */
export function copyPicture(v: HTMLVideoElement, c: HTMLCanvasElement | null): boolean {
  if (!c || v.readyState < 2 || !v.videoWidth || !v.videoHeight) return false;
  const k = Math.min(1, STILL_SIDE_MAX / Math.max(v.videoWidth, v.videoHeight));
  const w = Math.max(1, Math.round(v.videoWidth * k));
  const h = Math.max(1, Math.round(v.videoHeight * k));
  scratch ??= document.createElement("canvas");
  if (scratch.width !== w || scratch.height !== h) {
    scratch.width = w;
    scratch.height = h;
  }
  const apart = scratch.getContext("2d", { willReadFrequently: true });
  const ctx = c.getContext("2d");
  if (!apart || !ctx) return false;
  try {
    apart.clearRect(0, 0, w, h);
    apart.drawImage(v, 0, 0, w, h);
    if (!drawn(apart, w, h)) return false;
    if (c.width !== w || c.height !== h) {
      c.width = w;
      c.height = h;
    }
    ctx.clearRect(0, 0, w, h);
    ctx.drawImage(scratch, 0, 0);
    return true;
  } catch {
    return false;
  }
}

export interface PictureCover {
  /**
   * Before a correcting seek while playing: the picture is copied and shows under the element while it seeks; false
   * when there is no copy to show.
   */
  beforeSeek(): boolean;
  stop(): void;
}

/** Keeps the canvas over or under the element in step with the frames it presents; see above. */
export function coverPicture(v: HTMLVideoElement, canvas: () => HTMLCanvasElement | null): PictureCover {
  let fresh = 0;
  /** Whether the canvas holds a copy this element made, and the element's time then. */
  let had = false;
  let at = Number.NaN;
  const show = (c: HTMLCanvasElement, where: "over" | "under" | "off") => {
    if (where === "off") c.setAttribute("hidden", "");
    else c.removeAttribute("hidden");
    if (where === "under") c.dataset.under = "";
    else delete c.dataset.under;
  };
  const over = (c: HTMLCanvasElement) => !c.hidden && c.dataset.under === undefined;
  const copy = (c: HTMLCanvasElement) => {
    if (!copyPicture(v, c)) return false;
    had = true;
    at = v.currentTime;
    return true;
  };
  /** While paused: the copy of this frame covers the element; a copy of another time never does. */
  const cover = () => {
    const c = canvas();
    if (c && copy(c)) show(c, "over");
    else if (c && had && Math.abs(at - v.currentTime) > SAME_FRAME_S) show(c, "off");
    fresh = 0;
  };
  /**
   * A seek takes the picture away, and the player may paint the element black until the new one comes: the copy
   * (the one made before if none can be made now) covers the element until it has presented new frames again.
   */
  const beforeSeek = () => {
    const c = canvas();
    // Without a canvas, or a picture of the element's own, there is nothing a wait could keep.
    if (!c || v.readyState < 2 || !v.videoWidth) return true;
    if (!(copy(c) || had)) return false;
    show(c, "over");
    fresh = 0;
    return true;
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
    else if ((over(c) || !had) && !v.seeking && ++fresh >= FRESH_FRAMES) {
      // A copy now, while the picture is new: the one just before a later seek may find none to draw. An element
      // that had no copy while paused gets its first here, tried again every few frames until one is drawn.
      if (copy(c) || had) show(c, "under");
      else fresh = 0;
    }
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
    beforeSeek,
    stop: () => {
      later.forEach(clearTimeout);
      v.removeEventListener("play", played);
      v.removeEventListener("seeked", news);
      v.removeEventListener("loadeddata", news);
      if (rvfc) v.cancelVideoFrameCallback(id);
    },
  };
}
