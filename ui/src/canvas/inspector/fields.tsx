// The inspector's entry fields: a number that drags sideways, types on a
// double click and steps with the arrow keys; a slider whose drag is one
// edit; a colour with its opacity; and a titled, collapsible section.
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { clamp } from "../model/readers";
import { cvText } from "../texts";
import type { BoardEditor } from "../board/editor";
import type { CanvasItem } from "../model/types";

export interface NumberProps {
  label: string;
  value: number;
  step?: number;
  lo?: number;
  hi?: number;
  decimals?: number;
  /** Shows a reset while the value differs. */
  dflt?: number;
  disabled?: boolean;
  title?: string | undefined;
  field?: string;
  /** Shown after the value, as "px". */
  unit?: string;
  onChange(v: number): void;
  /** A drag starts and ends: one edit for the whole drag. */
  onDrag?(phase: "start" | "end"): void;
}

const round = (v: number, d: number) => Math.round(v * 10 ** d) / 10 ** d;

/** The typed text as a number: a comma for a point, the minus sign for a hyphen. */
export function parseTyped(text: string): number | null {
  const t = text.trim().replace(",", ".").replace("−", "-");
  if (t === "") return null;
  const v = Number(t);
  return Number.isFinite(v) ? v : null;
}

export function NumberField({ label, value, step = 1, lo = -Infinity, hi = Infinity, decimals = 0, dflt, disabled, title, field, unit, onChange, onDrag }: NumberProps) {
  const [typing, setTyping] = useState<string | null>(null);
  const drag = useRef<{ x: number; from: number; moved: boolean } | null>(null);
  const set = (v: number) => onChange(round(clamp(v, lo, hi), Math.max(decimals, 2)));
  const down = (e: ReactPointerEvent<HTMLSpanElement>) => {
    if (disabled || typing !== null || e.button !== 0) return;
    drag.current = { x: e.clientX, from: value, moved: false };
    e.currentTarget.setPointerCapture(e.pointerId);
  };
  const move = (e: ReactPointerEvent) => {
    const d = drag.current;
    if (!d) return;
    const dx = e.clientX - d.x;
    if (!d.moved && Math.abs(dx) < 3) return;
    if (!d.moved) onDrag?.("start");
    d.moved = true;
    set(round(d.from + Math.round(dx) * step, decimals));
  };
  const up = () => {
    const d = drag.current;
    drag.current = null;
    if (d?.moved) onDrag?.("end");
  };
  const key = (e: KeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    if (e.key === "Enter") {
      const v = parseTyped(e.currentTarget.value);
      if (v !== null) set(v);
      setTyping(null);
    } else if (e.key === "Escape") setTyping(null);
    else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      e.preventDefault();
      const v = value + (e.key === "ArrowUp" ? 1 : -1) * step * (e.shiftKey ? 10 : 1);
      set(v);
      setTyping(String(round(clamp(v, lo, hi), decimals)));
    }
  };
  return (
    <label className={`cv-num${disabled ? " cv-num--off" : ""}`} title={title} data-field={field}>
      <span className="cv-num__label" onPointerDown={down} onPointerMove={move} onPointerUp={up} onPointerCancel={up}>
        {label}
      </span>
      {typing !== null ? (
        <input className="cv-num__input" autoFocus value={typing} onChange={(e) => setTyping(e.target.value)} onKeyDown={key} onBlur={() => setTyping(null)} />
      ) : (
        <span className="cv-num__value" tabIndex={disabled ? -1 : 0} onDoubleClick={() => !disabled && setTyping(String(round(value, decimals)))} onFocus={() => !disabled && setTyping(String(round(value, decimals)))} onPointerDown={down} onPointerMove={move} onPointerUp={up}>
          {round(value, decimals)}
        </span>
      )}
      {unit && <span className="cv-num__unit">{unit}</span>}
      {dflt !== undefined && Math.abs(value - dflt) > 1e-9 && !disabled && (
        <button type="button" className="cv-num__reset" title={cvText("insp.reset")} onClick={() => set(dflt)}>
          ↺
        </button>
      )}
    </label>
  );
}

export interface SliderProps {
  label: string;
  value: number;
  lo: number;
  hi: number;
  step: number;
  field?: string;
  /** Shows the value as a percentage of the range's top. */
  percent?: boolean;
  onChange(v: number): void;
  onDrag?(phase: "start" | "end"): void;
}

export function Slider({ label, value, lo, hi, step, field, percent, onChange, onDrag }: SliderProps) {
  const live = useRef(false);
  const end = () => {
    if (live.current) onDrag?.("end");
    live.current = false;
  };
  return (
    <label className="cv-slider" data-slider={field}>
      <span className="cv-slider__label">{label}</span>
      <input
        type="range"
        min={lo}
        max={hi}
        step={step}
        value={value}
        onPointerDown={() => {
          live.current = true;
          onDrag?.("start");
        }}
        onPointerUp={end}
        onPointerCancel={end}
        onChange={(e) => onChange(Number(e.target.value))}
        onDoubleClick={() => onChange(clamp(0, lo, hi))}
      />
      <span className="cv-slider__value">{percent ? `${Math.round((value / Math.max(Math.abs(lo), Math.abs(hi))) * 100)}` : round(value, 2)}</span>
    </label>
  );
}

/** A colour with an on/off box when `on` is given. */
export function ColourInput({ value, onChange, title }: { value: string; onChange(hex: string): void; title?: string }) {
  const [v, setV] = useState(value);
  useEffect(() => setV(value), [value]);
  return <input type="color" className="cv-colour" value={/^#[0-9a-f]{6}$/i.test(v) ? v : "#000000"} title={title} onChange={(e) => (setV(e.target.value), onChange(e.target.value))} />;
}

/** What the inspector gives a section of one item that draws its own frame. */
export interface ItemSectionProps {
  editor: BoardEditor;
  item: CanvasItem;
  open: boolean;
  onToggle(): void;
  onGrip?: ((e: ReactPointerEvent) => void) | undefined;
}

export interface SectionProps {
  id: string;
  title: ReactNode;
  open: boolean;
  onToggle(): void;
  children: ReactNode;
  onGrip?: ((e: ReactPointerEvent) => void) | undefined;
  extra?: ReactNode;
}

export function Section({ id, title, open, onToggle, children, onGrip, extra }: SectionProps) {
  return (
    <section className={`cv-sec${open ? " cv-sec--open" : ""}`} data-section={id}>
      <header className="cv-sec__head">
        {onGrip && (
          <span className="cv-sec__grip" title={cvText("insp.drag")} onPointerDown={onGrip} data-section-grip={id}>
            ⋮⋮
          </span>
        )}
        <button type="button" className="cv-sec__title" onClick={onToggle}>
          <span className="cv-sec__caret">{open ? "▾" : "▸"}</span>
          {title}
        </button>
        {extra}
      </header>
      {open && <div className="cv-sec__body">{children}</div>}
    </section>
  );
}

/** A drag of a slider or a field makes one undo step: the board's gesture wraps it. */
export function gestureOf(editor: BoardEditor): (phase: "start" | "end") => void {
  return (phase) => {
    if (phase === "start") {
      if (!editor.board.inGesture()) editor.board.beginGesture();
    } else if (editor.board.inGesture()) editor.board.endGesture();
  };
}

/** A section that is always open and stays in its place. */
export function FixedSection({ id, title, children }: { id: string; title: ReactNode; children: ReactNode }) {
  return (
    <section className="cv-sec cv-sec--open" data-section={id}>
      <header className="cv-sec__head">
        <span className="cv-sec__title">{title}</span>
      </header>
      <div className="cv-sec__body">{children}</div>
    </section>
  );
}
