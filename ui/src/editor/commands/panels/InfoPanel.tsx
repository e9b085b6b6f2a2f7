// The composition-mode info panel: the pixel under the pointer in the
// composition viewer (sampled at most every 60 ms), the pointer in
// composition pixels, and the selected layer's name.
import { useEffect, useState } from "react";
import { translate, useLanguage } from "../../../core/texts";
import type { EditorPage } from "../../editorPages";
import { usePage } from "../../usePage";
import { selectedClips } from "../aeCommands";

const tx = (key: string) => translate(`editor.ae.info.${key}` as never);
export const INFO_SAMPLE_MS = 60;

export interface InfoSample {
  x: number;
  y: number;
  /** 0..255 each, when the viewer reports a colour there. */
  rgba: [number, number, number, number] | null;
}

/** The pointer in composition pixels over a frame element drawn at a composition size. */
export function compPoint(clientX: number, clientY: number, rect: { left: number; top: number; width: number; height: number }, w: number, h: number): { x: number; y: number } | null {
  if (!(rect.width > 0) || !(rect.height > 0)) return null;
  return { x: Math.round(((clientX - rect.left) / rect.width) * w), y: Math.round(((clientY - rect.top) / rect.height) * h) };
}

function useSample(page: EditorPage): InfoSample | null {
  const [sample, setSample] = useState<InfoSample | null>(null);
  useEffect(() => {
    let last = 0;
    const move = (e: PointerEvent) => {
      const now = performance.now();
      if (now - last < INFO_SAMPLE_MS) return;
      last = now;
      const stage = e.target instanceof Element ? e.target.closest(`[data-editor="${page.key}"] .qn-viewer__stage`) : null;
      const frame = stage?.querySelector(".qn-viewer__frame");
      const comp = page.session.timeline();
      const at = frame ? compPoint(e.clientX, e.clientY, frame.getBoundingClientRect(), comp.w, comp.h) : null;
      // The viewer does not report colours yet: the channels stay dashes.
      setSample(at ? { ...at, rgba: null } : null);
    };
    window.addEventListener("pointermove", move, true);
    return () => window.removeEventListener("pointermove", move, true);
  }, [page]);
  return sample;
}

const cell = (v: number | undefined) => (v === undefined ? "—" : String(v));

export function InfoPanel({ page }: { page: EditorPage }) {
  useLanguage();
  usePage(page);
  const sample = useSample(page);
  const tl = page.session.timeline();
  const layer = tl.clips.find((c) => c.id === selectedClips(page)[0]);
  const name = layer ? layer.name || tl.sources.find((s) => s.id === layer.sourceId)?.name || translate(`gen.${String(layer.gen?.type ?? "")}`) : undefined;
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
      <div className="qn-aeinfo__name" data-info="name" title={layer ? name : tx("no_layer")}>
        {name ?? "—"}
      </div>
    </div>
  );
}
