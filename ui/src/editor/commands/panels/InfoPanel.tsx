// The composition-mode info panel: the pixel under the pointer in the
// composition viewer (sampled at most every 60 ms), the pointer in
// composition pixels, and the selected layer's name.
import { useEffect, useState } from "react";
import { translate, useLanguage } from "../../../core/texts";
import type { EditorPage } from "../../editorPages";
import { usePage } from "../../usePage";
import { viewerColourAt } from "../../viewer/viewerState";
import { selectedClipName } from "../aeCommands";

const tx = (key: string) => translate(`editor.ae.info.${key}` as never);
export const INFO_SAMPLE_MS = 60;

export interface InfoSample {
  x: number;
  y: number;
  /** 0..255 each, when the viewer reports a colour there (null off the frame or when its picture cannot be read). */
  rgba: [number, number, number, number] | null;
}

/** The pointer in composition pixels (unrounded) over a frame element drawn at a composition size. */
export function compPoint(clientX: number, clientY: number, rect: { left: number; top: number; width: number; height: number }, w: number, h: number): { x: number; y: number } | null {
  if (!(rect.width > 0) || !(rect.height > 0)) return null;
  return { x: ((clientX - rect.left) / rect.width) * w, y: ((clientY - rect.top) / rect.height) * h };
}

/** What the panel shows for a pointer at a client point: null off the page's composition viewer. */
export function sampleAt(page: EditorPage, target: EventTarget | null, clientX: number, clientY: number): InfoSample | null {
  // The composition viewer only: the layer panel's viewer shows one layer at its own size.
  const stage = target instanceof Element ? target.closest(`[data-editor="${page.key}"] .qn-editor-viewer .qn-viewer__stage`) : null;
  const frame = stage?.querySelector(".qn-viewer__frame");
  const comp = page.session.timeline();
  const at = frame ? compPoint(clientX, clientY, frame.getBoundingClientRect(), comp.w, comp.h) : null;
  if (!at) return null;
  // The pixel under the pointer is the one the point falls in; the shown position is rounded.
  return { x: Math.round(at.x), y: Math.round(at.y), rgba: viewerColourAt(page.key, at.x, at.y) };
}

/** The latest pointer move sampled at most every INFO_SAMPLE_MS, the last one always taken once the pointer rests. */
function useSample(page: EditorPage): InfoSample | null {
  const [sample, setSample] = useState<InfoSample | null>(null);
  useEffect(() => {
    let last = -Infinity;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let pending: { target: EventTarget | null; x: number; y: number } | null = null;
    const take = () => {
      timer = null;
      last = performance.now();
      const p = pending;
      pending = null;
      if (p) setSample(sampleAt(page, p.target, p.x, p.y));
    };
    const move = (e: PointerEvent) => {
      pending = { target: e.target, x: e.clientX, y: e.clientY };
      if (timer) return;
      const wait = last + INFO_SAMPLE_MS - performance.now();
      if (wait <= 0) take();
      else timer = setTimeout(take, wait);
    };
    // A pointer that leaves the window is over no viewer.
    const out = (e: PointerEvent) => {
      if (e.relatedTarget !== null) return;
      pending = null;
      setSample(null);
    };
    window.addEventListener("pointermove", move, true);
    window.addEventListener("pointerout", out, true);
    return () => {
      window.removeEventListener("pointermove", move, true);
      window.removeEventListener("pointerout", out, true);
      if (timer) clearTimeout(timer);
    };
  }, [page]);
  return sample;
}

const cell = (v: number | undefined) => (v === undefined ? "—" : String(v));

export function InfoPanel({ page }: { page: EditorPage }) {
  useLanguage();
  usePage(page);
  const sample = useSample(page);
  const name = selectedClipName(page);
  const rgba = sample?.rgba ?? undefined;
  return (
    <div className="qn-aep qn-aeinfo" data-ae-info>
      <div className="qn-aeinfo__grid">
        {(["R", "G", "B", "A"] as const).map((k, i) => (
          <span key={k} data-info={k}>
            {k}: {cell(rgba?.[i])}
          </span>
        ))}
        <span data-info="X">X: {cell(sample?.x)}</span>
        <span data-info="Y">Y: {cell(sample?.y)}</span>
      </div>
      <div className="qn-aeinfo__name" data-info="name" title={name ?? tx("no_layer")}>
        {name ?? "—"}
      </div>
    </div>
  );
}
