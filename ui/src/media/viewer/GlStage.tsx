// The page-element path's WebGL drawing stage: a clip whose effects include
// one with no page filter (mosaic, wave, key …) is drawn by a private
// instance of the interface's engine on the clip's own canvas, from the
// clip's element, with all its effects. The instance is the clip's alone
// (the bridge's engine may be refused or busy) and is freed with it; a lost
// context or a failed draw puts the clip back in its filter-only form.
import { useEffect, useRef, type ReactNode, type RefObject } from "react";
import { hasVectorForm } from "../../montage/effects/pageFilters";
import { effectDef, effectsSpread, enabledEffects } from "../../montage/effects/registry";
import type { TimelineClip } from "../../montage/types";
import { PASS, PLACE_MODE, PassBuilder, packEffects } from "../fx";
import type { Engine } from "../engine/types";
import { elementReady } from "../plan/montageEnv";
import { layerPicture, type LayerPicture } from "../plan/layerPicture";
import { packFrame } from "../plan/pack";
import { SEG } from "../plan/types";

const SOURCE = 1;

/**
 * Whether a clip's effects need the stage: an enabled one the kit draws that
 * has no page filter, or only a near one. On a video picture an SVG filter
 * counts as none: this web view applies a filter referenced by url to what
 * it paints itself (pictures, generated images), never to a video element's
 * frames (measured: a video under a full fill shows unchanged).
 */
export function needsGlStage(clip: Pick<TimelineClip, "effects" | "fxOff">, picture: "video" | "image" = "image"): boolean {
  return enabledEffects(clip).some((fx) => {
    const def = effectDef(fx.type);
    if (def?.gl !== true) return false;
    return def.pageFilter !== true || def.pageApprox === true || (picture === "video" && hasVectorForm(fx.type));
  });
}

type Picture = LayerPicture;

const ready = (el: Picture): boolean => elementReady(el).ready;

/**
 * The compiled frame of one draw: the w × h picture copied into the middle of a frame grown by the effects'
 * spread `pad` on every side, so that what they spread has room, then the clip's effects (a packer may grow the
 * frame further, evenly about its middle).
 */
export function stageFrame(clip: Pick<TimelineClip, "effects" | "fxOff">, w: number, h: number, t: number, frame: number) {
  const pad = effectsSpread(clip, { w, h });
  const [W, H] = [w + 2 * pad, h + 2 * pad];
  const b = new PassBuilder(true);
  b.pass(PASS.place, { 0: [PLACE_MODE.into, 0, pad, pad] }, { handle: SOURCE, w: W, h: H });
  const packed = packEffects(enabledEffects(clip), { w: W, h: H, stage8: true, compute: false, t, frame, export: false });
  b.passes.push(...packed.passes);
  const parts = packFrame({ w: packed.w, h: packed.h, segs: [{ kind: SEG.ops, w: 0, h: 0, clear: [0, 0, 0, 0], out: 0, passes: b.passes }], bg: [0, 0, 0, 0], stage8: true, precision: 0, linear: false, frame });
  return { parts, unknown: packed.unknown, w: packed.w, h: packed.h, pad };
}

type Size = { w: number; h: number };

/**
 * The canvas's place in the picture's box (CSS pixels): the box grown about its middle by what the frame grew
 * beyond the picture, at the scale the box shows the picture at (contained, as the element is), so the picture
 * stays where the element shows it and what the effects spread lies around it, as a page filter's would.
 */
export function stagePlacement(box: Size, picture: Size, frame: Size): { left: number; top: number; width: number; height: number } {
  const s = Math.min(box.w / picture.w, box.h / picture.h);
  const [gx, gy] = [(frame.w - picture.w) * s, (frame.h - picture.h) * s];
  return { left: -gx / 2, top: -gy / 2, width: box.w + gx, height: box.h + gy };
}

function place(c: HTMLCanvasElement, box: HTMLElement, picture: Size, frame: Size): void {
  if (!box.clientWidth || !box.clientHeight) return;
  const p = stagePlacement({ w: box.clientWidth, h: box.clientHeight }, picture, frame);
  Object.assign(c.style, { left: `${p.left}px`, top: `${p.top}px`, width: `${p.width}px`, height: `${p.height}px` });
}

export interface GlStageProps {
  clip: TimelineClip;
  /** The clip's local time, seconds. */
  t: number;
  fps: number;
  playing: boolean;
  /** Called once when the stage cannot draw; the clip then shows its filter-only form. */
  onFail: (reason: string) => void;
  /** The picture drawn, when it lives outside the stage (a player that must not be remounted); else the child's. */
  source?: RefObject<Picture | null>;
  children?: ReactNode;
}

export function GlStage({ clip, t, fps, playing, onFail, source, children }: GlStageProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const holder = useRef<HTMLDivElement>(null);
  const engine = useRef<Engine | null>(null);
  const failed = useRef(false);
  const latest = useRef({ clip, t, fps, onFail });
  latest.current = { clip, t, fps, onFail };

  const fail = (reason: string) => {
    if (failed.current) return;
    failed.current = true;
    if (canvas.current) canvas.current.dataset.glStage = "failed";
    latest.current.onFail(reason);
  };

  const draw = () => {
    const e = engine.current;
    const c = canvas.current;
    const box = holder.current;
    const el = source?.current ?? layerPicture(box);
    if (!e || !c || !box || failed.current || !el || !ready(el)) return;
    if (e.lost_reason() !== 0) return fail("контекст WebGL потерян");
    const { clip: now, t: at, fps: rate } = latest.current;
    let w = 0;
    let h = 0;
    try {
      // A picture the web view will not put into a texture (of another origin) throws here.
      [w, h] = Array.from(e.src_from(SOURCE, el)) as [number, number];
    } catch (err) {
      return fail(err instanceof Error ? err.message : String(err));
    }
    if (!w || !h) return;
    const f = stageFrame(now, w, h, at, Math.max(0, Math.round(at * rate)));
    if (f.unknown.length) return fail(`эффект без GPU-описания: ${f.unknown[0]}`);
    const ms = e.comp_present(f.parts.meta, f.parts.uni, f.parts.tables, f.parts.images);
    if (ms < 0) return fail(e.take_errors());
    place(c, box, { w, h }, f);
    c.dataset.glStage = "drawn";
    c.dataset.glW = String(f.w);
    c.dataset.glH = String(f.h);
    c.dataset.glPad = String(f.pad);
  };

  useEffect(() => {
    const c = canvas.current;
    if (!c) return;
    let gone = false;
    const lost = (ev: Event) => {
      ev.preventDefault();
      fail("контекст WebGL потерян");
    };
    c.addEventListener("webglcontextlost", lost);
    import("../engine/webgl/engine")
      .then(({ create_engine }) => create_engine(c, "webgl2"))
      .then((e) => {
        if (gone) return e.free();
        engine.current = e;
        c.dataset.glStage = "ready";
        draw();
      })
      .catch((err: unknown) => fail(err instanceof Error ? err.message : String(err)));
    return () => {
      gone = true;
      c.removeEventListener("webglcontextlost", lost);
      engine.current?.free();
      engine.current = null;
    };
    // The instance lives with the clip's element.
  }, []);

  // Redrawn at every change, and while the picture loads or plays.
  useEffect(draw);
  useEffect(() => {
    const box = holder.current;
    if (!box) return;
    // Heard in the capture phase on the holder: media events do not bubble, and
    // the child may put its element in (or replace it) after this effect ran.
    const events = ["load", "loadeddata", "canplay", "seeked"];
    const heard = source?.current ?? box;
    events.forEach((n) => heard.addEventListener(n, draw, true));
    let raf = 0;
    const tick = () => {
      draw();
      raf = requestAnimationFrame(tick);
    };
    if (playing) raf = requestAnimationFrame(tick);
    return () => {
      events.forEach((n) => heard.removeEventListener(n, draw, true));
      cancelAnimationFrame(raf);
    };
  }, [playing, source]);

  return (
    <>
      <div ref={holder} className="qn-viewer__gl-source" aria-hidden>
        {children}
      </div>
      <canvas ref={canvas} className="qn-viewer__gl" data-gl-stage="starting" data-clip={clip.id} />
    </>
  );
}

