// The before/after frames of a note's look for the share file: the frame at
// the note's time, scaled down, and the same frame through the note's effects
// with every one of them switched on.
import { enabledEffects } from "../../montage/effects/registry";
import type { ClipObject } from "../../montage/clip";
import { stageFrame } from "../../media/viewer/GlStage";
import type { ReviewNote, ReviewVersion } from "../model/session";
import { playInto, type Release } from "../../media/player/mediaPlayer";
import { pictureUrl, sourcePath } from "../session/media";
import type { LookPair } from "./payload";
import { FRAME_S } from "../session/transportMath";

export const BAKE_MAX = 960;
// A frame of a long source on a busy machine can take a while; the dialog shows the step meanwhile.
const FRAME_WAIT_MS = 60000;
const JPEG_Q = 0.85;
const SOURCE = 1;

type Frame = HTMLImageElement | HTMLVideoElement;

/** The baked size: the longest side at most 960, each side even and at least 2. */
export function bakeSize(w: number, h: number): { w: number; h: number } {
  const k = Math.min(1, BAKE_MAX / Math.max(w, h, 1));
  const even = (n: number) => Math.max(2, Math.floor((n * k) / 2) * 2);
  return { w: even(w), h: even(h) };
}

/** The note's look as one effect group with all its effects on. */
export function bakeGroup(note: Pick<ReviewNote, "id" | "fx">): { id: string; effects: ClipObject[] } {
  return { id: `rev-bake-${note.id}`, effects: note.fx.map((f) => ({ ...f, on: true }) as ClipObject) };
}

function settle<T>(start: (ok: (v: T) => void, fail: (e: Error) => void) => void, ms: number): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("review:frame")), ms);
    start(
      (v) => (clearTimeout(timer), resolve(v)),
      (e) => (clearTimeout(timer), reject(e)),
    );
  });
}

/** How the frame's picture is reached: a still by its address, a video fed into an element as the stage feeds it. */
export interface FrameSource {
  pictureUrl(src: string): Promise<string>;
  feedVideo(el: HTMLVideoElement, src: string): Promise<Release>;
}

export const stageFrameSource: FrameSource = {
  pictureUrl,
  // This web view's player opens no custom-scheme address: the shared player feeds the element.
  feedVideo: async (el, src) => playInto(el, await sourcePath(src), { kind: "video" }),
};

function loadFrame(from: FrameSource, src: string, kind: ReviewVersion["kind"], t: number, ms: number): Promise<{ frame: Frame; release: Release }> {
  if (kind !== "video") {
    return settle((ok, fail) => {
      const img = new Image();
      img.onload = () => ok({ frame: img, release: () => undefined });
      img.onerror = () => fail(new Error("review:frame"));
      from.pictureUrl(src).then((url) => (img.src = url), fail);
    }, ms);
  }
  const v = document.createElement("video");
  // This web view paints a video's frames only while it is in the page.
  v.style.cssText = "position:fixed;left:0;top:0;width:2px;height:2px;opacity:0;pointer-events:none";
  document.body.append(v);
  let fed: Release | null = null;
  let released = false;
  const release = () => {
    released = true;
    fed?.();
    v.remove();
  };
  return settle<{ frame: Frame; release: Release }>((ok, fail) => {
    v.muted = true;
    v.preload = "auto";
    v.onerror = () => fail(new Error("review:frame"));
    // Sought once the first frame is decoded: a seek on the metadata alone,
    // while the feed still pushes its first pieces, can fail the element.
    v.onloadeddata = () => {
      v.onloadeddata = null;
      const end = Number.isFinite(v.duration) ? v.duration : t;
      const at = Math.max(0, Math.min(t, end - 0.001));
      // On a loaded machine the first seek's picture can come out grey, all
      // its colour missing: a frame away and back has it decoded anew.
      const then = [at + FRAME_S < end ? at + FRAME_S : Math.max(0, at - FRAME_S), at];
      v.onseeked = () => {
        const next = then.shift();
        if (next === undefined) ok({ frame: v, release });
        else v.currentTime = next;
      };
      v.currentTime = at;
    };
    // A feed that lands after the wait gave up is stopped at once.
    from.feedVideo(v, src).then((r) => (released ? r() : (fed = r)), fail);
  }, ms).catch((e: unknown) => {
    release();
    throw e;
  });
}

const jpeg = (c: HTMLCanvasElement): string => c.toDataURL("image/jpeg", JPEG_Q);

/** The "after" frame: the effect renderer's draw of `before`, cut back to its own size. */
async function applyLook(before: HTMLCanvasElement, group: { id: string; effects: ClipObject[] }, abandoned: () => boolean): Promise<string | null> {
  if (enabledEffects(group).length === 0) return null;
  const { create_engine } = await import("../../media/engine/webgl/engine");
  const gl = document.createElement("canvas");
  const engine = await create_engine(gl, "webgl2");
  try {
    if (abandoned()) return null;
    const [w, h] = Array.from(engine.src_from(SOURCE, before)) as [number, number];
    const f = stageFrame(group, w, h, 0, 0);
    if (f.unknown.length) return null;
    if (engine.comp_present(f.parts.meta, f.parts.uni, f.parts.tables, f.parts.images) < 0) return null;
    const out = document.createElement("canvas");
    Object.assign(out, { width: before.width, height: before.height });
    const ctx = out.getContext("2d", { willReadFrequently: true });
    if (!ctx) return null;
    const [ox, oy] = [(f.w - w) / 2, (f.h - h) / 2];
    ctx.drawImage(gl, ox, oy, w, h, 0, 0, out.width, out.height);
    return emptyPicture(ctx.getImageData(0, 0, out.width, out.height).data) ? null : jpeg(out);
  } finally {
    engine.free();
    // The web view holds few GL contexts at once: this one is given back now, not when collected.
    (gl.getContext("webgl2") as WebGL2RenderingContext | null)?.getExtension("WEBGL_lose_context")?.loseContext();
  }
}

/** A bake function for `reviewPayload`: null when the frame or the look cannot be made. */
export function makeBakeLook(from: FrameSource = stageFrameSource, waitMs = FRAME_WAIT_MS) {
  return async (note: ReviewNote, version: ReviewVersion): Promise<LookPair | null> => {
    const { frame, release } = await loadFrame(from, version.src, version.kind, note.t, waitMs);
    let gone = false;
    try {
      // The renderer gets a bounded time too: a bake never holds the saving up.
      return await settle<LookPair | null>((ok, fail) => void bakeFrom(frame, note, () => gone).then(ok, fail), waitMs);
    } finally {
      gone = true;
      release();
    }
  };
}

/** Whether a drawn picture is still empty: every sampled pixel the same and dark. */
export function emptyPicture(data: Uint8ClampedArray): boolean {
  for (let i = 0; i < data.length; i += 4) {
    if (data[i]! + data[i + 1]! + data[i + 2]! > 6 || data[i] !== data[0] || data[i + 1] !== data[1] || data[i + 2] !== data[2]) return false;
  }
  return true;
}

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function bakeFrom(frame: Frame, note: ReviewNote, abandoned: () => boolean): Promise<LookPair | null> {
  const [fw, fh] = frame instanceof HTMLVideoElement ? [frame.videoWidth, frame.videoHeight] : [frame.naturalWidth, frame.naturalHeight];
  if (!fw || !fh) return null;
  const size = bakeSize(fw, fh);
  const canvas = document.createElement("canvas");
  Object.assign(canvas, { width: size.w, height: size.h });
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) return null;
  // A sought frame may reach the page a moment after the seek: drawn again until it is there.
  for (let attempt = 1; ; attempt++) {
    ctx.drawImage(frame, 0, 0, size.w, size.h);
    if (!emptyPicture(ctx.getImageData(0, 0, size.w, size.h).data)) break;
    if (attempt >= 6 || abandoned()) return null;
    await pause(120 * attempt);
  }
  const after = await applyLook(canvas, bakeGroup(note), abandoned);
  return after ? { before: jpeg(canvas), after } : null;
}
