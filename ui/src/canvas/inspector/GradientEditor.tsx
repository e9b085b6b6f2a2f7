// The gradient editor: its kind, reversing and turning, the bar of stops
// over a preview (drag a stop, double click or Ctrl+click to add one, right
// click or Delete to remove one) and one row per stop.
import { useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import type { BoardEditor } from "../board/editor";
import { gradientCss } from "../draw/paint";
import { clamp, num, sortedStops } from "../model/readers";
import type { Gradient, GradientKind } from "../model/types";
import { cvText } from "../texts";
import { ColourInput, gestureOf, NumberField } from "./fields";
import { addStopAfter, removeStop, resetAngle, reverseGradient, stopAt, turnGradient } from "./paint";

export function GradientEditor({ editor, gradient, onChange }: { editor: BoardEditor; gradient: Gradient; onChange(g: Gradient): void }) {
  const [selected, setSelected] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ id: string; x: number } | null>(null);
  const bar = useRef<HTMLDivElement>(null);
  const drag = gestureOf(editor);
  const stops = sortedStops(gradient);
  const posAt = (clientX: number) => {
    const r = bar.current!.getBoundingClientRect();
    return clamp((clientX - r.left) / Math.max(1, r.width), 0, 1);
  };
  const setStop = (id: string, patch: Partial<Gradient["stops"][number]>) => onChange({ ...gradient, stops: gradient.stops.map((s) => (s.id === id ? { ...s, ...patch } : s)) });
  const grab = (e: ReactPointerEvent, id: string) => {
    e.stopPropagation();
    if (e.button === 2) return;
    setSelected(id);
    const el = e.currentTarget as HTMLElement;
    el.setPointerCapture(e.pointerId);
    let moved = false;
    const move = (ev: PointerEvent) => {
      if (!moved) drag("start");
      moved = true;
      setStop(id, { pos: Math.round(posAt(ev.clientX) * 1000) / 1000 });
    };
    const up = () => {
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", up);
      if (moved) drag("end");
    };
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", up);
  };
  const key = (e: KeyboardEvent) => {
    if ((e.key === "Delete" || e.key === "Backspace") && selected) {
      e.stopPropagation();
      onChange(removeStop(gradient, selected));
      setSelected(null);
    }
  };
  const preview = gradientCss({ ...gradient, kind: "linear", x1: 0, y1: 0.5, x2: 1, y2: 0.5 }, 200, 14);
  return (
    <div className="cv-gedit" data-gradient-editor onKeyDown={key} tabIndex={-1}>
      <div className="cv-line">
        <select className="cv-select" title={cvText("insp.grad_kind")} value={gradient.kind} onChange={(e) => onChange({ ...gradient, kind: e.target.value as GradientKind })}>
          <option value="linear">{cvText("insp.grad_linear")}</option>
          <option value="radial">{cvText("insp.grad_radial")}</option>
          <option value="angular">{cvText("insp.grad_angular")}</option>
        </select>
        <button type="button" title={cvText("insp.grad_reverse")} onClick={() => onChange(reverseGradient(gradient))}>
          ⇄
        </button>
        <button type="button" title={cvText("insp.grad_turn")} onClick={() => onChange(turnGradient(gradient))} onDoubleClick={() => onChange(resetAngle(gradient))}>
          ↻
        </button>
      </div>
      <div
        ref={bar}
        className="cv-gedit__bar"
        title={cvText("insp.grad_bar")}
        style={{ background: `${preview}, repeating-conic-gradient(#555 0% 25%, #333 0% 50%) 0 0 / 8px 8px` }}
        onDoubleClick={(e) => onChange(stopAt(gradient, posAt(e.clientX)))}
        onPointerDown={(e) => {
          if (e.ctrlKey || e.metaKey) onChange(stopAt(gradient, posAt(e.clientX)));
        }}
      >
        {stops.map((s) => (
          <span
            key={s.id}
            className={`cv-gedit__stop${selected === s.id ? " cv-gedit__stop--sel" : ""}`}
            data-stop={s.id}
            style={{ left: `${s.pos * 100}%`, background: s.color }}
            onPointerDown={(e) => grab(e, s.id)}
            onDoubleClick={(e) => e.stopPropagation()}
            onContextMenu={(e) => {
              e.preventDefault();
              setMenu({ id: s.id, x: s.pos });
            }}
          />
        ))}
        {menu && (
          <button
            type="button"
            className="cv-gedit__menu"
            style={{ left: `${menu.x * 100}%` }}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={() => {
              onChange(removeStop(gradient, menu.id));
              setMenu(null);
            }}
          >
            {cvText("insp.grad_delete_stop")}
          </button>
        )}
      </div>
      {stops.map((s) => (
        <div key={s.id} className={`cv-line cv-gedit__row${selected === s.id ? " cv-gedit__row--sel" : ""}`} onClick={() => setSelected(s.id)}>
          <ColourInput value={s.color} onChange={(hex) => setStop(s.id, { color: hex })} />
          <NumberField label={cvText("insp.grad_pos")} value={Math.round(s.pos * 100)} lo={0} hi={100} onChange={(v) => setStop(s.id, { pos: v / 100 })} onDrag={drag} />
          <NumberField label={cvText("insp.grad_alpha")} value={Math.round(num(s.opacity, 1) * 100)} lo={0} hi={100} onChange={(v) => setStop(s.id, { opacity: v / 100 })} onDrag={drag} />
          <button type="button" disabled={gradient.stops.length <= 2} onClick={() => onChange(removeStop(gradient, s.id))}>
            ✕
          </button>
        </div>
      ))}
      <button type="button" className="cv-gedit__add" onClick={() => onChange(addStopAfter(gradient, selected))}>
        {cvText("insp.grad_add_stop")}
      </button>
    </div>
  );
}
