// The montage viewer's GPU drawer: checks that the frame can be compiled,
// then answers an element that draws it through the render engine, with the
// page-element output kept mounted underneath as the source of its pictures.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { t as text } from "../../core/texts";
import { svgFiltersOf } from "../../montage/effects/pageFilters";
import { compileFrame } from "./compile";
import { engineLink, engineStateNow, type EngineLink } from "./engineLink";
import { dryEnv, montageEnv, StuckHold, Uploads, type MontageEnvInput, type PageElements } from "./montageEnv";
import { onPoolNews, poolFrame } from "./montagePool";
import { packFrame } from "./pack";
import { layerPicture } from "./layerPicture";
import { legacyCtx } from "./rasters";
import { routeCheck } from "./route";
import { stills } from "./stills";
import type { FrameDesc, LayerReport } from "./types";

/** Frames drawn again while a source is pending, at most. */
export const PENDING_FRAMES = 180;

/** The environment's input less the page elements, which the view collects itself. */
export interface MontageViewProps extends Omit<MontageEnvInput, "elements" | "pool"> {
  boxW: number;
  boxH: number;
  /** The page-element drawing of the same frame. */
  legacy: ReactNode;
  /** A note over the frame (the decoder pool's). */
  note?: string | null;
  /** The `webcodecs` switch: video layers come from the decoder pool. */
  pool?: boolean;
  onRepaint: () => void;
}

export type PlanAnswer = { ok: true; element: ReactNode; layers: LayerReport[] } | { ok: false; reason: string };

const hold = new StuckHold();
let uploads: { link: EngineLink; u: Uploads } | null = null;

function uploadsOf(link: EngineLink): Uploads {
  if (!uploads || uploads.link !== link) uploads = { link, u: new Uploads(link) };
  return uploads.u;
}

export const layersAttr = (layers: LayerReport[]): string => layers.map((l) => `${l.id}:${l.route}`).join(" ");

export function planMontage(desc: FrameDesc, props: MontageViewProps): PlanAnswer {
  const state = engineStateNow();
  if (state !== "ready") return { ok: false, reason: `not-ready: ${state}` };
  const held = hold.held(performance.now());
  if (held) return { ok: false, reason: held };
  const dry = compileFrame(desc, dryEnv(props.comp, props.t, props.route, props.split));
  if (!dry.ok) return { ok: false, reason: dry.reason };
  return { ok: true, layers: dry.layers, element: <MontageGpuView desc={desc} props={props} layers={dry.layers} /> };
}

/** The element of a layer that the page-element drawing shows; for "tm:" + id, the hidden one of a track matte's source. */
export function elementsIn(root: HTMLElement | null): PageElements {
  return (key) => {
    if (!root) return null;
    const matte = key.startsWith("tm:");
    const id = matte ? key.slice(3) : key;
    const layer = [...root.querySelectorAll<HTMLElement>("[data-layer]")].find((l) => l.dataset.layer === id && (l.dataset.matteSrc !== undefined) === matte);
    return layerPicture(layer);
  };
}

type DrawOutcome = "drawn" | "again" | "failed";

interface Drawn {
  outcome: DrawOutcome;
  reason: string;
  /** The decoder pool's note over the frame. */
  note: string | null;
}

function drawOnce(desc: FrameDesc, p: MontageViewProps, canvas: HTMLCanvasElement, root: HTMLElement | null): Drawn {
  const link = engineLink();
  if (!link || link.engineState() !== "ready") return { outcome: "failed", reason: `not-ready: ${engineStateNow()}`, note: null };
  const up = uploadsOf(link);
  up.begin();
  const pool = poolFrame(p.pool === true, p.playing, p.t, p.comp.fblendOff === true);
  const made = montageEnv(link, up, { comp: p.comp, comps: p.comps, t: p.t, playing: p.playing, quality: p.quality, exportSwitch: p.exportSwitch, split: p.split, route: p.route, elements: elementsIn(root), pool });
  const r = compileFrame(desc, made.env);
  const n = pool?.note();
  const note = n ? text(n.key, "v0" in n ? { v0: n.v0 } : undefined) : null;
  if (!r.ok || !r.job) return { outcome: made.again() ? "again" : "failed", reason: r.reason, note };
  const drawn = link.engineDraw(packFrame(r.job), [canvas], "montage");
  // Keep exactly the sources this frame used, and what the pool holds.
  link.engineKeep([...up.used, ...(pool?.keep() ?? [])]);
  if (!drawn.ok) return { outcome: "failed", reason: drawn.reason, note };
  return { outcome: made.again() ? "again" : "drawn", reason: "", note };
}

function MontageGpuView({ desc, props, layers }: { desc: FrameDesc; props: MontageViewProps; layers: LayerReport[] }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const hidden = useRef<HTMLDivElement>(null);
  const defs = useRef<SVGDefsElement>(null);
  const live = useRef({ desc, props });
  live.current = { desc, props };
  const [note, setNote] = useState<string | null>(null);
  const kick = useRef<() => void>(() => undefined);

  // Vector filters of the layers whose effects stay on the page.
  useLayoutEffect(() => {
    const d = defs.current;
    if (!d) return;
    d.replaceChildren();
    for (const ref of desc.refs ?? []) {
      const clip = ref.clip;
      if (!clip || routeCheck(clip, props.route).route === "gpu") continue;
      for (const el of svgFiltersOf(clip, legacyCtx(props.comp.w, props.comp.h, props.t, 0))) d.appendChild(el);
    }
  }, [desc, props.route, props.comp.w, props.comp.h, props.t]);

  useEffect(() => {
    let frames = 0;
    let raf = 0;
    const step = () => {
      const c = canvas.current;
      if (!c) return;
      const { desc: d, props: p } = live.current;
      const out = drawOnce(d, p, c, hidden.current);
      setNote(out.note);
      hold.note(out.outcome !== "failed", out.reason, performance.now());
      if (hold.held(performance.now())) return p.onRepaint();
      frames++;
      if (p.playing || (out.outcome !== "drawn" && frames < PENDING_FRAMES)) raf = requestAnimationFrame(step);
    };
    kick.current = () => {
      cancelAnimationFrame(raf);
      step();
    };
    step();
    return () => cancelAnimationFrame(raf);
  }, [desc, props.t, props.playing, props.quality]);

  // The pool's news (a decoded frame, a proxy's progress) draws the frame again.
  useEffect(() => (props.pool ? onPoolNews(() => kick.current()) : undefined), [props.pool]);
  // So does a still whose decode finished.
  useEffect(() => stills.onReady(() => kick.current()), []);

  return (
    <div className="qn-viewer__gpu" style={{ position: "relative", width: props.boxW, height: props.boxH }}>
      <div ref={hidden} aria-hidden="true" style={{ position: "absolute", inset: 0, opacity: 0, pointerEvents: "none" }}>
        {props.legacy}
      </div>
      <svg width="0" height="0" style={{ position: "absolute" }} aria-hidden="true">
        <defs ref={defs} />
      </svg>
      <canvas ref={canvas} data-gpu-frame="montage" data-gpu-layers={layersAttr(layers)} width={Math.max(1, Math.round(props.boxW))} height={Math.max(1, Math.round(props.boxH))} style={{ position: "absolute", inset: 0, width: "100%", height: "100%" }} />
      {(note ?? props.note) ? (
        <div className="qn-viewer__notes" style={{ top: 8, bottom: "auto" }}>
          <div className="qn-viewer__note" data-wc-note="">
            {note ?? props.note}
          </div>
        </div>
      ) : null}
    </div>
  );
}
