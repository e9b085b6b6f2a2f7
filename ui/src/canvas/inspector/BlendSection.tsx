// Blending: the mode list with a preview while hovering, Alt with the wheel
// to step through the modes, and the item's opacity.
import { useState, type WheelEvent } from "react";
import type { BoardEditor } from "../board/editor";
import { blendOf, num, opacityOf } from "../model/readers";
import { BLEND_MODES, type CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { editItem } from "./edit";
import { gestureOf, Slider } from "./fields";

export const BLEND_LABELS: Record<string, string> = {
  normal: "Normal", passthrough: "Pass through", darken: "Darken", multiply: "Multiply", "plus-darker": "Plus darker", "color-burn": "Color burn", lighten: "Lighten", screen: "Screen",
  "plus-lighter": "Plus lighter (Add)", "color-dodge": "Color dodge", overlay: "Overlay", "soft-light": "Soft light", "hard-light": "Hard light", difference: "Difference", exclusion: "Exclusion",
  hue: "Hue", saturation: "Saturation", color: "Color", luminosity: "Luminosity",
};

/** The next or previous mode, staying at the ends. */
export function stepBlend(mode: string, dir: 1 | -1): string {
  const at = Math.max(0, (BLEND_MODES as readonly string[]).indexOf(mode));
  return BLEND_MODES[Math.min(BLEND_MODES.length - 1, Math.max(0, at + dir))]!;
}

export const blendTitle = (item: CanvasItem): string => `${cvText("insp.blend")} · ${BLEND_LABELS[blendOf(item)]} · ${Math.round(opacityOf(item) * 100)}%`;

export function BlendSection({ editor, item }: { editor: BoardEditor; item: CanvasItem }) {
  const [list, setList] = useState(false);
  const mode = blendOf(item);
  const apply = (m: string) => editItem(editor, item.id, { blend: m === "normal" ? undefined : m });
  const preview = (m: string | null) => {
    const el = document.querySelector<HTMLElement>(`[data-item="${CSS.escape(item.id)}"]`);
    if (el) el.style.mixBlendMode = m ?? "";
  };
  const wheel = (e: WheelEvent) => {
    if (!e.altKey) return;
    e.preventDefault();
    apply(stepBlend(mode, e.deltaY > 0 ? 1 : -1));
  };
  return (
    <div className="cv-blendsec" onWheel={wheel}>
      <button type="button" className="cv-blend__mode" title={cvText("insp.blend_tip")} data-blend-mode={mode} onClick={() => setList(!list)}>
        {BLEND_LABELS[mode]} ▾
      </button>
      {list && (
        <div className="cv-blend__list" onPointerLeave={() => preview(null)}>
          {BLEND_MODES.map((m) => (
            <button
              key={m}
              type="button"
              className={m === mode ? "cv-seg--on" : ""}
              onPointerEnter={() => preview(m === "passthrough" ? "normal" : m)}
              onClick={() => {
                preview(null);
                setList(false);
                apply(m);
              }}
            >
              {BLEND_LABELS[m]}
            </button>
          ))}
        </div>
      )}
      <Slider label={cvText("insp.opacity")} field="opacity" value={Math.round(num(item.opacity, 1) * 100)} lo={0} hi={100} step={1} onChange={(v) => editItem(editor, item.id, { opacity: v / 100 })} onDrag={gestureOf(editor)} />
    </div>
  );
}
