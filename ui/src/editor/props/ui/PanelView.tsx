// A control panel opened in the inspector: one section per collected
// entry, each row editing the source parameter itself at the panel's time
// carried into the source's composition.
import { useEffect, useReducer, useState } from "react";
import { t } from "../../../core/texts";
import type { PanelEntry, TimelineClip } from "../../../montage/clip";
import { findClip, findComp, montageSource, type Montage } from "../../../montage/composition";
import { paramValue, setParamValue, type ClipPatch } from "../../../montage/params/clipparams";
import { controlTitle } from "../../../montage/params/exprcontrols";
import { paramFieldSource } from "../../../montage/params/fields";
import { carryTime, linkParts, linkShape, REF_BUFFER_EVENT, referenceBuffer, referenceLabel } from "../../../montage/params/links/links";
import { addToPanel, removeFromPanel, reorderPanel } from "../../../montage/params/links/panels";
import { displayUnit, paramDescriptor, pseudoParams } from "../../../montage/params/params";
import "./PanelView.css";

export interface PanelViewProps {
  montage: Montage;
  panelCompId: string;
  panel: TimelineClip;
  /** The current time on the panel composition's timeline. */
  time: number;
  onPanelPatch(patch: ClipPatch): void;
  onSourcePatch(compId: string, clipId: string, patch: ClipPatch): void;
}

function useBuffer() {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    window.addEventListener(REF_BUFFER_EVENT, bump);
    return () => window.removeEventListener(REF_BUFFER_EVENT, bump);
  }, []);
  return referenceBuffer();
}

interface RowProps {
  clip: TimelineClip;
  param: string;
  t: number;
  onPatch(patch: ClipPatch): void;
}

function ParamRow({ clip, param, t: at, onPatch }: RowProps) {
  const desc = paramDescriptor(clip, param);
  if (!desc || desc.vector) return null;
  const unit = displayUnit(desc);
  const v = paramValue(clip, param, at);
  const shown = typeof v === "number" ? Math.round(v * unit.factor * 10 ** unit.decimals) / 10 ** unit.decimals : 0;
  return (
    <label className="qn-panel-row">
      <span>{desc.short}</span>
      <input
        type="number"
        aria-label={desc.short}
        step={unit.step}
        value={shown}
        onChange={(e) => {
          const n = Number(e.target.value);
          if (Number.isFinite(n)) onPatch(setParamValue(clip, param, at, n / unit.factor));
        }}
      />
      <span className="qn-panel-unit">{unit.suffix}</span>
    </label>
  );
}

interface Section {
  entry: PanelEntry;
  title: string;
  clip?: TimelineClip;
  params: string[];
  gone?: string;
}

function sectionOf(montage: Montage, entry: PanelEntry): Section {
  const clip = findClip(findComp(montage, entry.compId), entry.clipId);
  if (entry.fx !== undefined) {
    const fx = clip?.effects?.find((e) => e?.id === entry.fx);
    if (!clip || !fx) return { entry, title: "", params: [], gone: t("panel.gone_fx") };
    const name = controlTitle(String(fx.type ?? "")) ?? paramFieldSource().effectName(fx);
    const prefix = `fx:${entry.fx}:`;
    return { entry, clip, title: t("prop.owner_field", { v0: montageSource().displayName(clip), v1: name }), params: pseudoParams(clip).filter((p) => p.startsWith(prefix)) };
  }
  const param = entry.param ?? "";
  if (!clip || !linkShape(clip, param)) return { entry, title: "", params: [], gone: t("panel.gone_param") };
  return { entry, clip, title: referenceLabel(clip, param), params: linkParts(clip, param) };
}

export function PanelView({ montage, panelCompId, panel, time, onPanelPatch, onSourcePatch }: PanelViewProps) {
  const buffer = useBuffer();
  const [dragging, setDragging] = useState<string | undefined>(undefined);
  const entries = panel.ctrl ?? [];

  useEffect(() => {
    if (!dragging) return;
    const up = (e: PointerEvent | MouseEvent) => {
      setDragging(undefined);
      const under = typeof document.elementFromPoint === "function" ? document.elementFromPoint(e.clientX, e.clientY) : null;
      const el = (under ?? (e.target instanceof Element ? e.target : null))?.closest("[data-section]");
      const over = el?.getAttribute("data-section");
      if (!over || over === dragging) return;
      const ids = entries.map((x) => x.id).filter((id) => id !== dragging);
      ids.splice(ids.indexOf(over), 0, dragging);
      onPanelPatch(reorderPanel(panel, ids));
    };
    window.addEventListener("pointerup", up);
    return () => window.removeEventListener("pointerup", up);
  }, [dragging, entries, panel, onPanelPatch]);

  const paste = () => {
    if (!buffer) return;
    const patch = addToPanel(panel, buffer.compId, buffer.clipId, { param: buffer.param });
    if (patch) onPanelPatch(patch);
  };

  return (
    <div className="qn-panel">
      {entries.map((entry) => {
        const s = sectionOf(montage, entry);
        const at = carryTime(montage, panelCompId, entry.compId, time) ?? time;
        return (
          <section key={entry.id} className="qn-panel-section" data-section={entry.id} data-dragging={dragging === entry.id || undefined}>
            <header>
              <span
                className="qn-panel-handle"
                title={t("panel.drag_tip")}
                onPointerDown={(e) => {
                  e.preventDefault();
                  setDragging(entry.id);
                }}
              >
                ⋮⋮
              </span>
              <span className="qn-panel-title">{s.gone ?? s.title}</span>
              <button type="button" title={t("panel.remove_tip")} aria-label={t("panel.remove_tip")} onClick={() => onPanelPatch(removeFromPanel(panel, entry.id))}>
                ✕
              </button>
            </header>
            {s.clip
              ? s.params.map((p) => <ParamRow key={p} clip={s.clip!} param={p} t={at} onPatch={(patch) => onSourcePatch(entry.compId, entry.clipId, patch)} />)
              : null}
          </section>
        );
      })}
      <button type="button" className="qn-panel-paste" disabled={!buffer} title={buffer ? t("panel.paste_tip", { v0: buffer.label }) : t("panel.paste_empty")} onClick={paste}>
        {t("panel.paste")}
        {buffer ? ` — ${buffer.label}` : ""}
      </button>
    </div>
  );
}
