// The paint field of a fill or a stroke: on and off, the kind (colour,
// gradient, picture), the colour with its opacity, the palette, the
// gradient editor, and a stroke's width and position.
import { useSlice } from "../../core/store/observable";
import { appStore } from "../../core/store/appStore";
import type { BoardEditor } from "../board/editor";
import { effectiveFill, effectiveStroke, num, paintOn } from "../model/readers";
import type { CanvasItem, Gradient, Paint } from "../model/types";
import { PictureControls } from "../picture/PictureControls";
import { cvText } from "../texts";
import { removeRichProps, richInUse } from "../text/richText";
import { rangeTarget, useSelectedRuns } from "../text/textWriter";
import { editItem } from "./edit";
import { ColourInput, gestureOf, NumberField, Slider } from "./fields";
import { GradientEditor } from "./GradientEditor";
import { PictureInfo } from "./PictureInfo";
import { kindOf, switchKind, type PaintKind } from "./paint";
import { forgetColour, readPalette, rememberColour } from "./palette";

const runsWithoutColour = (item: CanvasItem): Partial<CanvasItem> => {
  const rich = richInUse(item.rich);
  return rich ? { rich: richInUse(removeRichProps(rich, ["color"])) } : {};
};

const SHAPES = new Set(["rect", "ellipse", "polygon", "star", "path"]);

export function PaintField({ editor, item, which }: { editor: BoardEditor; item: CanvasItem; which: "fill" | "stroke" }) {
  useSlice(appStore, (s) => s.data);
  const projectId = editor.imports.projectId;
  const palette = readPalette(projectId);
  const drag = gestureOf(editor);
  const runs = useSelectedRuns(editor, [item]);
  if (which === "fill" && item.type === "img" && item.fillType !== "solid" && item.fillType !== "gradient")
    return (
      <>
        <PictureInfo item={item} />
        <PictureControls editor={editor} item={item} />
      </>
    );
  const paint: Paint = which === "fill" ? effectiveFill(item) : effectiveStroke(item);
  // A text's or note's own colour follows its solid fill: older readers take it from there.
  const ownColour = which === "fill" && (item.type === "text" || item.type === "sticker");
  const set = (p: Paint) => {
    const solid = ownColour && kindOf(p) === "solid";
    editItem(editor, item.id, { [which]: p, ...(solid ? { color: (p as { color: string }).color, ...runsWithoutColour(item) } : {}) });
    // The runs' own colours would hide the text's new one.
    if (solid && editor.richSel.getState().id === item.id) editor.textField?.strip(["color"]);
  };
  const kind = kindOf(paint);
  const kinds: PaintKind[] = which === "fill" ? ["solid", "gradient", "picture"] : SHAPES.has(item.type) || item.type === "line" || item.type === "arrow" ? ["solid", "gradient"] : ["solid"];
  const own = typeof (paint as { color?: unknown }).color === "string" ? (paint as { color: string }).color : "#f2a33c";
  const runColours = ownColour && runs ? new Set(runs.styles.map((st) => st.color ?? own)) : null;
  const colour = runColours ? (runColours.size === 1 ? [...runColours][0]! : own) : own;
  const opacity = num((paint as { opacity?: unknown }).opacity, 1);
  const pick = (hex: string) => {
    // With part of the text selected, only its runs take the colour.
    if (ownColour && rangeTarget(editor, [item.id])) editor.textField!.apply({ color: hex });
    else set({ ...(paint as object), on: true, color: hex } as Paint);
    rememberColour(projectId, hex);
  };
  return (
    <div className="cv-paint" data-paint={which}>
      <div className="cv-line">
        <input type="checkbox" checked={paintOn(paint)} title={cvText("insp.paint_eye")} onChange={(e) => set({ ...(paint as object), on: e.target.checked } as Paint)} />
        <div className="cv-seg">
          {kinds.map((k) => (
            <button key={k} type="button" data-paint-kind={k} className={kind === k ? "cv-seg--on" : ""} onClick={() => kind !== k && set(switchKind(paint, k, palette, which === "stroke"))}>
              {cvText(k === "solid" ? "insp.paint_colour" : k === "gradient" ? "insp.paint_gradient" : "insp.paint_picture")}
            </button>
          ))}
        </div>
      </div>
      {kind === "solid" && (
        <>
          <div className="cv-line">
            <ColourInput value={colour} onChange={pick} />
            <span className="cv-hex" data-hex>{colour.toUpperCase()}</span>
            <span className="cv-insp__dim">{Math.round(opacity * 100)}%</span>
            <button type="button" className="cv-eye" title={cvText("insp.paint_eye")} onClick={() => set({ ...(paint as object), on: !paintOn(paint) } as Paint)}>
              {paintOn(paint) ? "◉" : "◌"}
            </button>
            <button type="button" title="Пипетка" onClick={() => editor.startDropper()}>
              ⊙
            </button>
          </div>
          <div className="cv-palette">
            {palette.map((c) => (
              <button
                key={c}
                type="button"
                className="cv-swatch"
                style={{ background: c }}
                title={cvText("insp.palette_tip", c)}
                onClick={() => pick(c)}
                onContextMenu={(e) => {
                  e.preventDefault();
                  forgetColour(projectId, c);
                }}
              />
            ))}
          </div>
          <Slider label="α" field={`${which}-opacity`} value={Math.round(opacity * 100)} lo={0} hi={100} step={1} onChange={(v) => set({ ...(paint as object), opacity: v / 100 } as Paint)} onDrag={drag} />
        </>
      )}
      {kind === "gradient" && <GradientEditor editor={editor} gradient={(paint as { gradient: Gradient }).gradient} onChange={(g) => set({ ...(paint as object), gradient: g } as Paint)} />}
      {kind === "picture" && <PictureControls editor={editor} item={item} />}
      {which === "stroke" && (
        <div className="cv-line">
          <NumberField label={cvText("insp.width")} field="stroke-width" value={num((paint as { width?: unknown }).width, 2)} lo={0} step={0.5} decimals={1} dflt={2} onChange={(v) => set({ ...(paint as object), width: v } as Paint)} onDrag={drag} />
          {SHAPES.has(item.type) && (
            <select className="cv-select" title={cvText("insp.align")} value={String((paint as { align?: unknown }).align ?? "center")} onChange={(e) => set({ ...(paint as object), align: e.target.value } as Paint)}>
              <option value="center">{cvText("insp.align_center")}</option>
              <option value="inside">{cvText("insp.align_inside")}</option>
              <option value="outside">{cvText("insp.align_outside")}</option>
            </select>
          )}
        </div>
      )}
    </div>
  );
}
