// Size and position: X, Y, width and height with the proportions lock,
// rotation, the corner radius or a picture's opacity, and the counts and
// arrow ends of the shapes that have them.
import { useState } from "react";
import type { BoardEditor } from "../board/editor";
import { growOf } from "../draw/textStyle";
import { clamp, itemBox, num, rotationOf, takesRadius } from "../model/readers";
import { itemBounds } from "../model/tree";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { editItem } from "./edit";
import { gestureOf, NumberField } from "./fields";
import { lockedSide, ratioLabel, storedRotation } from "./paint";

export function ParamsSection({ editor, item }: { editor: BoardEditor; item: CanvasItem }) {
  const [lock, setLock] = useState(false);
  const drag = gestureOf(editor);
  const set = (patch: Record<string, unknown>) => editItem(editor, item.id, patch);
  if (typeof item.x !== "number" || typeof item.w !== "number") {
    const b = itemBounds(item, editor.doc().items);
    return <div className="cv-insp__dim">{cvText("insp.bounds", Math.round(b.x), Math.round(b.y), Math.round(b.w), Math.round(b.h))}</div>;
  }
  const box = itemBox(item);
  const text = item.type === "text";
  const grow = text ? growOf(item) : "fixed";
  const picture = item.type === "img" && item.fillType !== "solid" && item.fillType !== "gradient";
  const maxRadius = Math.floor(Math.min(box.w, box.h) / 2);
  const setW = (w: number) => set(lock ? { w: Math.max(1, Math.round(w)), h: lockedSide(w, box.w, box.h) } : { w: Math.max(1, Math.round(w)) });
  const setH = (h: number) => set(lock ? { h: Math.max(1, Math.round(h)), w: lockedSide(h, box.h, box.w) } : { h: Math.max(1, Math.round(h)) });
  const radius = takesRadius(item.type) && (
    <NumberField label={cvText("insp.radius")} title={cvText("insp.radius_tip")} field="radius" value={clamp(num(item.radius, 0), 0, maxRadius)} lo={0} hi={maxRadius} onChange={(v) => set({ radius: Math.round(v) })} onDrag={drag} />
  );
  return (
    <div className="cv-params">
      {item.type === "frame" && <div className="cv-insp__ratio" data-frame-ratio>{ratioLabel(box.w, box.h)}</div>}
      <div className="cv-grid">
        <NumberField label="X" field="x" value={box.x} onChange={(v) => set({ x: Math.round(v) })} onDrag={drag} />
        <NumberField label="Y" field="y" value={box.y} onChange={(v) => set({ y: Math.round(v) })} onDrag={drag} />
        <NumberField label="W" field="w" value={box.w} lo={1} disabled={text && grow === "auto-w"} onChange={setW} onDrag={drag} />
        <NumberField label="H" field="h" value={box.h} lo={1} disabled={text && grow !== "fixed"} title={text && grow !== "fixed" ? cvText("insp.text_size") : undefined} onChange={setH} onDrag={drag} />
        <NumberField label={cvText("insp.rot")} field="rot" value={Math.round(rotationOf(item) * 10) / 10} decimals={1} dflt={0} onChange={(v) => set({ rot: storedRotation(v) })} onDrag={drag} />
        <button type="button" className={`cv-lock${lock ? " cv-lock--on" : ""}`} title={cvText("insp.lock_ratio")} data-lock-ratio onClick={() => setLock(!lock)}>
          {lock ? "⛓" : "⛓︎"}
        </button>
        {picture ? (
          <NumberField label={cvText("insp.opacity")} field="opacity" value={Math.round(num(item.opacity, 1) * 100)} lo={0} hi={100} dflt={100} onChange={(v) => set({ opacity: clamp(v, 0, 100) / 100 })} onDrag={drag} />
        ) : (
          radius
        )}
      </div>
      {picture && radius && <div className="cv-grid">{radius}</div>}
      {item.type === "polygon" && <NumberField label={cvText("insp.sides")} field="sides" value={num(item.sides, 5)} lo={3} hi={16} dflt={5} onChange={(v) => set({ sides: Math.round(v) })} onDrag={drag} />}
      {item.type === "star" && <NumberField label={cvText("insp.rays")} field="rays" value={num(item.rays, 5)} lo={3} hi={16} dflt={5} onChange={(v) => set({ rays: Math.round(v) })} onDrag={drag} />}
      {item.type === "arrow" && (
        <div className="cv-seg">
          <button type="button" className={item.arrowStart === true ? "cv-seg--on" : ""} onClick={() => set({ arrowStart: item.arrowStart !== true })}>
            {cvText("insp.arrow_start")}
          </button>
          <button type="button" className={item.arrowEnd !== false ? "cv-seg--on" : ""} onClick={() => set({ arrowEnd: item.arrowEnd === false })}>
            {cvText("insp.arrow_end")}
          </button>
        </div>
      )}
    </div>
  );
}
