// The program monitor: the composition at the shown time, fitted, zoomed and
// panned, drawn by the frame renderer's choice, with the transport under it,
// the cinema mode, the fps meter and the snapshot.
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { engineFlag } from "../../core/model/defaults";
import { hotkeyMatches, isEditableTarget } from "../../core/hotkeys";
import { toast } from "../../core/notices/toast";
import { useBoxSize } from "../../core/widgets/useBoxSize";
import { t } from "../../core/texts";
import { frameDescAt } from "../../montage/effects/frameDesc";
import type { Composition, MontageProject } from "../../montage/types";
import { copyPicture } from "../../core/media/clipboardPicture";
import { effectRoute } from "../fx";
import { frameRendererState, paintFrame, onRepaint, requestRepaint } from "./frameRenderer";
import { montageBlur, montageGpu } from "./montageDrawer";
import { LegacyFrame } from "./LegacyFrame";
import { type Channel, channelFilter, channelMatrix } from "./channel";
import { ChunkFrame, type Chunk } from "./ChunkFrame";
import { FrameSound } from "./FrameSound";
import { mediaMaxOf } from "./liveBudget";
import { type View, type ViewerOptions, type ViewZoom, RESET_VIEW, fitScale, isMoving, resolutionOf, toolZoom, viewZoom, wheelZoom } from "./options";
import { startPlayLoop, type AudioClock } from "./playLoop";
import { colourAt, snapshotFrame, type Rgba } from "./snapshot";
import { SourceBadges } from "./SourceBadges";
import { useShownTime } from "./timeStore";
import { TransportBar } from "./TransportBar";
import type { SoundView } from "../audio/elementSound";
import "./viewer.css";

export interface OverlayArgs {
  /** Screen pixels per composition pixel. */
  k: number;
  time: number;
  playing: boolean;
  options: ViewerOptions;
  /** The frame's top-left corner in stage pixels, and the stage's size. */
  origin: { x: number; y: number };
  stage: { w: number; h: number };
}

export interface ViewerProps {
  comp: Composition;
  project: MontageProject;
  time: number;
  total: number;
  onTime: (t: number) => void;
  playing: boolean;
  onPlaying: (on: boolean) => void;
  rate: number;
  options: ViewerOptions;
  onOptions: (next: ViewerOptions) => void;
  settings: unknown;
  snap: boolean;
  onSnap: () => void;
  onIn: () => void;
  onOut: () => void;
  proxies: boolean;
  onProxies: (on: boolean) => void;
  audio?: AudioClock | null;
  overlay?: (a: OverlayArgs) => ReactNode;
  /** Set from outside to open or leave the cinema mode. */
  cinema: boolean;
  onCinema: (on: boolean) => void;
  shotRef?: { current: (() => void) | null };
  /** The channel shown and the exposure in stops (the composition viewer bar); view only. */
  channel?: Channel;
  exposure?: number;
  /** The selected clips: they rank above others for a live element. */
  selection?: readonly string[];
  /** Set to read the colour of the shown frame at a point in composition pixels. */
  colourRef?: { current: ((x: number, y: number) => Rgba | null) | null };
  /** The ready view-cache chunk covering a time: its file is played in place of the layers. */
  chunkAt?: (t: number) => Chunk | null;
  /** The compact transport (a panel's small viewer); a viewer narrower than `COMPACT_BELOW` gets it too. */
  compact?: boolean;
  /** A tool that takes the left button over the whole frame: the hand pans, the zoom tool zooms. */
  pointerTool?: "hand" | "zoom" | null;
  /** Set to zoom the view and show the last snapshot from outside. */
  controlRef?: { current: ViewerControls | null };
  /** False: playing moves time and sound but the picture holds where playback started or was last sought. */
  playVideo?: boolean;
  /** Set where the viewer plays the composition's sound on the page-element path. */
  sound?: SoundView | null;
}

export interface ViewerControls {
  zoom(how: ViewZoom): void;
  hasShot(): boolean;
  /** Shows the last snapshot until the key that asked for it is let go. */
  holdShot(): void;
}

/** Below this width the transport bar folds its less used controls away. */
export const COMPACT_BELOW = 560;

/** Frames per second drawn while playing, read every 500 ms. */
function useFpsMeter(on: boolean, playing: boolean): number | null {
  const [fps, setFps] = useState<number | null>(null);
  useEffect(() => {
    if (!on || !playing) return;
    let frames = 0;
    let from = performance.now();
    let raf = requestAnimationFrame(function tick(now) {
      frames += 1;
      if (now - from >= 500) (setFps((frames * 1000) / (now - from)), (frames = 0), (from = now));
      raf = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(raf);
  }, [on, playing]);
  return fps;
}

/** Whether an action's key is held down, for a viewer on the shown page; the setter marks it held from a command. */
function useHeldKey(action: string, root: React.RefObject<HTMLElement | null>): [boolean, (on: boolean) => void] {
  const [held, setHeld] = useState(false);
  useLayoutEffect(() => {
    const down = (e: KeyboardEvent) => {
      if (isEditableTarget(e.target) || !root.current?.isConnected || root.current.closest("[hidden], [inert]") || !hotkeyMatches(e, action)) return;
      e.preventDefault();
      setHeld(true);
    };
    const up = () => setHeld(false);
    window.addEventListener("keydown", down, true);
    window.addEventListener("keyup", up, true);
    window.addEventListener("blur", up);
    return () => (window.removeEventListener("keydown", down, true), window.removeEventListener("keyup", up, true), window.removeEventListener("blur", up));
  }, [action, root]);
  return [held, setHeld];
}

function useRepaint(): void {
  const [, bump] = useState(0);
  useEffect(() => onRepaint(() => bump((n) => n + 1)), []);
}

export function Viewer(p: ViewerProps) {
  const { comp, project } = p;
  useRepaint();
  const stage = useRef<HTMLDivElement>(null);
  const frame = useRef<HTMLDivElement>(null);
  const size = useBoxSize(stage);
  const [view, setView] = useState<View>(RESET_VIEW);
  const [lastChange, setLastChange] = useState(0);
  const [shot, setShot] = useState<string | null>(null);
  const [shooting, setShooting] = useState(false);
  // Without video the picture is drawn as if paused; the cinema bar still follows the playhead.
  const drawPlaying = p.playing && p.playVideo !== false;
  const shown = useShownTime(drawPlaying, p.time);
  const playhead = useShownTime(p.playing, p.time);
  const [held, setHeld] = useHeldKey("ae.showSnapshot", stage);
  const live = useRef(p);
  live.current = p;

  useEffect(() => setLastChange(performance.now()), [p.time]);
  // Before the clips' effects run: they read the published time, which the loop's start sets to the playhead.
  useLayoutEffect(() => {
    if (!p.playing) return;
    return startPlayLoop(
      () => {
        const s = live.current;
        return { time: s.time, rate: s.rate, length: s.total, loop: s.options.loop, range: s.comp.range ?? null, audio: s.audio ?? null, onTime: s.onTime, onStop: () => s.onPlaying(false) };
      },
      live.current.time,
    );
  }, [p.playing]);

  const fps = useFpsMeter(p.options.fps, p.playing);
  const cinema = p.cinema;
  const fit = size.w && size.h ? fitScale(size.w, size.h, comp.w, comp.h, cinema) : 0;
  const z = cinema ? 1 : view.z;
  const k = fit * z;
  const q = resolutionOf(p.options, { cinema, snapshot: shooting, moving: isMoving(drawPlaying, performance.now(), lastChange) });
  const desc = useMemo(() => frameDescAt({ ...comp, sources: project.sources }, shown, {}), [comp, project.sources, shown]);
  const empty = desc.layers.length === 0;

  const takeShot = async () => {
    setShooting(true);
    await new Promise((r) => setTimeout(r, 32));
    const out = await snapshotFrame(frame.current, comp.w, comp.h, comp.bg ?? "#000");
    setShooting(false);
    if (!out.ok) return toast(t(out.error));
    if (shot) URL.revokeObjectURL(shot);
    setShot(out.url);
    frame.current?.setAttribute("data-shot", `${comp.w}x${comp.h}`);
    try {
      await copyPicture(out.blob);
      toast(t("ed.frame_copied"));
    } catch (e) {
      toast(e instanceof Error ? e.message : String(e));
    }
  };
  if (p.shotRef) p.shotRef.current = () => void takeShot();
  if (p.colourRef) p.colourRef.current = (x, y) => colourAt(frame.current, comp.w, comp.h, comp.bg ?? "#000", x, y);
  if (p.controlRef) p.controlRef.current = { zoom: (how) => !cinema && setView((v) => viewZoom(v, how, fit)), hasShot: () => shot !== null, holdShot: () => shot !== null && setHeld(true) };

  const chunk = p.chunkAt?.(shown) ?? null;
  const legacy = () => chunk ? <ChunkFrame chunk={chunk} comp={comp} time={shown} playing={drawPlaying} rate={p.rate} /> : (
    <LegacyFrame
      comp={comp}
      project={project}
      time={shown}
      playing={drawPlaying}
      rate={p.rate}
      proxies={p.proxies}
      audio={p.audio ?? null}
      q={q}
      k={k}
      mediaMax={mediaMaxOf(p.settings)}
      selection={p.selection ?? []}
      stills={engineFlag(p.settings, "montage")}
    />
  );
  const gpuDesc = () => {
    const switches = { mblur: engineFlag(p.settings, "mblur"), montage: engineFlag(p.settings, "montage"), render: engineFlag(p.settings, "render") };
    return frameDescAt({ ...comp, sources: project.sources }, shown, { refs: true, mblur: montageBlur(switches, frameRendererState().montage.reason) });
  };
  const gpu = (d: unknown) => {
    if (empty) return { ok: false, reason: "empty" };
    if (chunk) return { ok: false, reason: "cache-frame" };
    return montageGpu(d as ReturnType<typeof gpuDesc>, {
      comp: { ...comp, sources: project.sources },
      comps: project.timelines,
      t: shown,
      playing: drawPlaying,
      quality: q,
      exportSwitch: engineFlag(p.settings, "export"),
      split: engineFlag(p.settings, "split"),
      pool: engineFlag(p.settings, "webcodecs"),
      route: (type) => effectRoute(p.settings, type),
      boxW: comp.w,
      boxH: comp.h,
      legacy: legacy(),
      onRepaint: requestRepaint,
    });
  };
  const drawn = paintFrame("montage", engineFlag(p.settings, "render"), { legacy, desc: gpuDesc, gpu }, p.settings);
  const matrixId = `qn-ch-${useId().replace(/:/g, "")}`;
  const matrix = channelMatrix(p.channel ?? "rgb");
  const look = channelFilter(p.channel ?? "rgb", p.exposure ?? 0, matrixId);
  const zoomed = !cinema && (view.z !== 1 || view.px !== 0 || view.py !== 0);

  const onWheel = (e: React.WheelEvent) => {
    if (cinema || !stage.current) return;
    const r = stage.current.getBoundingClientRect();
    if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) return setView((v) => ({ ...v, px: v.px - e.deltaX, py: v.py - e.deltaY }));
    setView((v) => wheelZoom(v, e.deltaY < 0, { x: e.clientX - r.left - r.width / 2, y: e.clientY - r.top - r.height / 2 }));
  };
  const onPointerDown = (e: React.PointerEvent) => {
    if (cinema) return;
    const tool = e.button === 0 ? p.pointerTool : null;
    if (tool === "zoom" && stage.current) {
      const r = stage.current.getBoundingClientRect();
      e.preventDefault();
      e.stopPropagation();
      return setView((v) => toolZoom(v, e.altKey, { x: e.clientX - r.left - r.width / 2, y: e.clientY - r.top - r.height / 2 }));
    }
    if (e.button !== 1 && tool !== "hand") return;
    e.preventDefault();
    // The tool takes the press before the editing overlays do.
    e.stopPropagation();
    const from = { x: e.clientX, y: e.clientY, px: view.px, py: view.py };
    const move = (m: PointerEvent) => setView((v) => ({ ...v, px: from.px + m.clientX - from.x, py: from.py + m.clientY - from.y }));
    const up = () => (window.removeEventListener("pointermove", move), window.removeEventListener("pointerup", up));
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  return (
    <div className={`qn-viewer${cinema ? " qn-viewer--cinema" : ""}`} data-viewer={comp.id} data-cinema={cinema ? "1" : undefined} data-quality-scale={q} data-pointer-tool={p.pointerTool ?? undefined} data-zoom={view.z.toFixed(4)}>
      <div
        ref={stage}
        className={`qn-viewer__stage${p.options.alphaGrid ? " is-alpha" : ""}`}
        onWheel={onWheel}
        onPointerDownCapture={onPointerDown}
        // Under the hand and zoom tools a double click is two tool clicks, not a reset or a title to type in.
        onDoubleClickCapture={(e) => p.pointerTool && !cinema && e.stopPropagation()}
        onContextMenu={(e) => (e.preventDefault(), setView(RESET_VIEW))}
        onDoubleClick={(e) => e.target === e.currentTarget && setView(RESET_VIEW)}
      >
        <div
          className="qn-viewer__frame"
          ref={frame}
          data-edit-frame
          data-k={k.toFixed(4)}
          style={{ width: comp.w * k, height: comp.h * k, transform: `translate(-50%, -50%) translate(${cinema ? 0 : view.px}px, ${cinema ? 0 : view.py}px)` }}
          onDoubleClick={(e) => e.target === e.currentTarget && setView(RESET_VIEW)}
        >
          {matrix && (
            <svg className="qn-viewer__defs" width="0" height="0" aria-hidden>
              <filter id={matrixId} colorInterpolationFilters="sRGB">
                <feColorMatrix type="matrix" values={matrix} />
              </filter>
            </svg>
          )}
          <div className="qn-viewer__raster" data-channel={p.channel ?? "rgb"} style={{ width: comp.w * q, height: comp.h * q, transform: `scale(${k / q})`, imageRendering: q < 1 ? "pixelated" : undefined, filter: look || undefined }}>
            <div style={{ width: comp.w, height: comp.h, transform: `scale(${q})`, transformOrigin: "0 0" }}>{drawn}</div>
          </div>
          {p.sound && <FrameSound comp={comp} project={project} time={playhead} playing={p.playing} rate={p.rate} audio={p.audio ?? null} view={p.sound} />}
          {empty && <p className="qn-viewer__empty" data-frame-empty>{t("ed.frame_empty")}</p>}
          {shot && <img className="qn-viewer__shot" src={shot} alt="" data-shot-held={held ? "shown" : ""} hidden={!held} />}
          {!cinema && p.overlay?.({ k, time: shown, playing: p.playing, options: p.options, stage: size, origin: { x: size.w / 2 + view.px - (comp.w * k) / 2, y: size.h / 2 + view.py - (comp.h * k) / 2 } })}
        </div>
        {!cinema && <SourceBadges comp={comp} project={project} proxies={p.proxies} onProxies={p.onProxies} />}
        {zoomed && (
          <button type="button" className="qn-viewer__reset" title={t("ed.reset_view_tip")} data-reset-view onClick={() => setView(RESET_VIEW)}>
            {t("ed.reset_view_lc")} {Math.round(view.z * 100)}%
          </button>
        )}
      </div>
      {cinema ? (
        <Cinema time={playhead} total={p.total} onSeek={(tt) => (p.onPlaying(false), p.onTime(tt))} onLeave={() => p.onCinema(false)} />
      ) : (
        <TransportBar
          comp={comp}
          time={p.time}
          total={p.total}
          playing={p.playing}
          onPlaying={p.onPlaying}
          onTime={p.onTime}
          rate={p.rate}
          options={{ view: p.options, onView: p.onOptions, onShot: () => void takeShot(), snap: p.snap, onSnap: p.onSnap }}
          onIn={p.onIn}
          onOut={p.onOut}
          onFull={() => p.onCinema(true)}
          fps={fps}
          compact={p.compact === true || (size.w > 0 && size.w < COMPACT_BELOW)}
        />
      )}
    </div>
  );
}

function Cinema({ time, total, onSeek, onLeave }: { time: number; total: number; onSeek: (t: number) => void; onLeave: () => void }) {
  const bar = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const esc = (e: KeyboardEvent) => e.key === "Escape" && (e.preventDefault(), e.stopPropagation(), onLeave());
    window.addEventListener("keydown", esc, true);
    return () => window.removeEventListener("keydown", esc, true);
  }, [onLeave]);
  const seekAt = (x: number) => {
    const r = bar.current?.getBoundingClientRect();
    if (r && r.width > 0) onSeek(Math.max(0, Math.min(1, (x - r.left) / r.width)) * total);
  };
  const down = (e: React.PointerEvent) => {
    seekAt(e.clientX);
    const move = (m: PointerEvent) => seekAt(m.clientX);
    const up = () => (window.removeEventListener("pointermove", move), window.removeEventListener("pointerup", up));
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return (
    <div className="qn-cinema__foot">
      <div ref={bar} className="qn-cinema__bar" data-cinema-bar onPointerDown={down}>
        <div className="qn-cinema__done" style={{ width: `${total > 0 ? (time / total) * 100 : 0}%` }} />
      </div>
      <span className="qn-cinema__hint">{t("ed.space_plays")}</span>
      <span className="qn-cinema__hint">{t("ed.leave_esc")}</span>
    </div>
  );
}
