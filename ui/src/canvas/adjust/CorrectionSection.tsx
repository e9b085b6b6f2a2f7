// The correction section: what it edits (the item's own record, or the
// picture fill's), its tools (sliders, curves, hue curves) added from the
// "+" menu, each a row with a switch, a summary and its editor, and the
// registry's grade effects after them.
import { useState } from "react";
import { effectDef } from "../../montage/effects/registry";
import { ListedEffectRow } from "../effects/EffectRow";
import { addEffect, effectsOf, isGradeEffect } from "../effects/records";
import { ownPicture } from "../effects/picture";
import { editItem } from "../inspector/edit";
import { gestureOf, Section, Slider, type ItemSectionProps } from "../inspector/fields";
import type { CanvasItem, Effect } from "../model/types";
import { REGISTRY_EFFECT_TYPES } from "../model/types";
import { cvText } from "../texts";
import { CurvesEditor } from "./CurvesEditor";
import {
  addTool,
  changedChannels,
  changedSliders,
  curvePoints,
  hueChannelChanged,
  huePoints,
  removeTool,
  setCurve,
  setHue,
  setSlider,
  setTool,
  sliderValue,
  SLIDERS,
  toolsOf,
  CURVE_CHANNELS,
  HUE_CHANNELS,
  type ToolType,
} from "./record";

type Target = "item" | "fill" | null;

/** Where the item's correction lives: on the item, on its picture fill, or nowhere (grade effects only). */
export function correctionTarget(item: CanvasItem): Target {
  if (item.type === "frame" || item.type === "group" || item.type === "adjust") return "item";
  if (item.type === "img" && item.fillType !== "solid" && item.fillType !== "gradient") return "item";
  if ((item.fill as { type?: string } | undefined)?.type === "picture") return "fill";
  return null;
}

/** The tools the "+" menu offers: those not present, the hue curves only with a picture. */
export function offeredTools(item: CanvasItem): ToolType[] {
  const target = correctionTarget(item);
  if (!target) return [];
  const present = new Set(toolsOf(readAdjust(item, target)).map((t) => t.type));
  const hasPicture = ownPicture(item) !== null;
  return (["color", "curves", "hue"] as const).filter((t) => !present.has(t) && (t !== "hue" || hasPicture));
}

/** The grade effects of the registry the item does not have yet. */
export function offeredGrades(item: CanvasItem): string[] {
  const have = new Set(effectsOf(item).map((e) => e.type));
  return REGISTRY_EFFECT_TYPES.filter((t) => isGradeEffect(t) && !have.has(t));
}

const readAdjust = (item: CanvasItem, target: Target): unknown => (target === "fill" ? (item.fill as { adjust?: unknown } | undefined)?.adjust : target === "item" ? item.adjust : null);

export function CorrectionSection({ editor, item, open, onToggle, onGrip }: ItemSectionProps) {
  const [menu, setMenu] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const drag = gestureOf(editor);
  const target = correctionTarget(item);
  const adjust = readAdjust(item, target);
  const tools = toolsOf(adjust);
  const grades = effectsOf(item).filter((e) => isGradeEffect(e.type));
  const write = (next: Record<string, unknown> | null) => {
    if (target === "fill") editItem(editor, item.id, { fill: { ...(item.fill as object), adjust: next ?? undefined } });
    else editItem(editor, item.id, { adjust: next ?? (item.type === "adjust" ? null : undefined) });
  };
  const setEffects = (list: Effect[]) => editItem(editor, item.id, { effects: list });
  const add = (kind: string) => {
    setMenu(false);
    if (kind === "color" || kind === "curves" || kind === "hue") {
      const next = addTool(adjust, kind);
      write(next);
      setEditing((next.tools as { id: string }[]).at(-1)!.id);
      return;
    }
    const made = addEffect(item, kind);
    if (made) (setEffects(made.effects), setEditing(made.added.id ?? null));
  };
  const summary = (type: ToolType): string => {
    if (type === "color") {
      const n = changedSliders(adjust);
      return n ? cvText("adj.changed", n, SLIDERS.length) : cvText("adj.untouched");
    }
    if (type === "curves") {
      const n = changedChannels(adjust);
      return n ? cvText("adj.channels", n) : cvText("adj.straight");
    }
    const n = HUE_CHANNELS.filter((c) => hueChannelChanged(adjust, c)).length;
    return n ? cvText("adj.channels", n) : cvText("adj.untouched");
  };
  const offered = [...offeredTools(item), ...offeredGrades(item)];
  const fillKept = item.type === "frame" && (item.fill as { type?: string; adjust?: unknown } | undefined)?.type === "picture" && (item.fill as { adjust?: unknown }).adjust != null;
  const plus = (
    <button type="button" className="cv-sec__plus" title={cvText("adj.add")} data-add-correction disabled={offered.length === 0} onClick={() => setMenu(!menu)}>
      +
    </button>
  );
  return (
    <Section id="color" title={cvText("insp.color")} open={open} onToggle={onToggle} onGrip={onGrip} extra={plus}>
      {menu && (
        <div className="cv-addmenu" data-correction-menu>
          {offered.map((k) => (
            <button key={k} type="button" data-offer={k} onClick={() => add(k)}>
              {k === "color" || k === "curves" || k === "hue" ? cvText(`adj.tool.${k}`) : (effectDef(k)?.label ?? k)}
            </button>
          ))}
        </div>
      )}
      {(item.type === "frame" || item.type === "group") && tools.length > 0 && <div className="cv-insp__note">{cvText("adj.content_note")}</div>}
      {fillKept && (
        <div className="cv-insp__note">
          {cvText("adj.fill_kept")}{" "}
          <button type="button" onClick={() => editItem(editor, item.id, { fill: { ...(item.fill as object), adjust: undefined } })}>
            {cvText("adj.fill_remove")}
          </button>
        </div>
      )}
      {tools.length === 0 && grades.length === 0 && <div className="cv-insp__dim">{cvText("adj.none")}</div>}
      {tools.map((t) => (
        <div key={t.id} className={`cv-fxrow${editing === t.id ? " cv-fxrow--open" : ""}${t.on ? "" : " cv-fxrow--off"}`} data-tool={t.type}>
          <div className="cv-fxrow__head">
            <input type="checkbox" checked={t.on} onChange={(e) => write(setTool(adjust, t.id, e.target.checked))} />
            <button type="button" className="cv-fxrow__name" onClick={() => setEditing(editing === t.id ? null : t.id)}>
              {cvText(`adj.tool.${t.type}`)}
            </button>
            <span className="cv-insp__dim">{summary(t.type)}</span>
            <button type="button" className="cv-fxrow__del" title={cvText("adj.remove")} onClick={() => write(removeTool(adjust, t.id))}>
              ✕
            </button>
          </div>
          {editing === t.id && (
            <div className="cv-fxrow__body">
              {t.type === "color" &&
                SLIDERS.map((k) => <Slider key={k} label={cvText(`adj.${k}`)} field={k} value={sliderValue(adjust, k)} lo={-1} hi={1} step={0.01} percent onChange={(v) => write(setSlider(adjust, k, v))} onDrag={drag} />)}
              {t.type === "curves" && (
                <CurvesEditor
                  channels={CURVE_CHANNELS.map((c) => ({ key: c, label: cvText(`adj.ch.${c}`), colour: { master: "#E8E4DC", r: "#E5484D", g: "#46A758", b: "#5B8DEF" }[c], points: curvePoints(adjust, c) }))}
                  onChange={(c, pts) => write(setCurve(adjust, c as (typeof CURVE_CHANNELS)[number], pts))}
                  onDrag={drag}
                />
              )}
              {t.type === "hue" && (
                <CurvesEditor
                  hue
                  channels={HUE_CHANNELS.map((c) => ({ key: c, label: cvText(`adj.ch.${c}`), colour: { hue: "#E5484D", sat: "#46A758", lum: "#5B8DEF" }[c], points: huePoints(adjust, c) }))}
                  onChange={(c, pts) => write(setHue(adjust, c as (typeof HUE_CHANNELS)[number], pts))}
                  onDrag={drag}
                />
              )}
            </div>
          )}
        </div>
      ))}
      {grades.map((fx) => (
        <ListedEffectRow key={fx.id} editor={editor} fx={fx} list={effectsOf(item)} editing={editing} setEditing={setEditing} setEffects={setEffects} />
      ))}
    </Section>
  );
}

