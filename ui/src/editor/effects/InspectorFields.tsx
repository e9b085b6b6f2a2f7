// The field widgets of the inspector: a number typed in display units, a
// range that drags as one gesture, and a checked colour.
import { useEffect, useState, type KeyboardEvent } from "react";
import { safeHex } from "../../montage/effects/colour";

export interface NumberFieldProps {
  value: number;
  /** Display factor: the field shows value × factor. */
  factor?: number;
  decimals?: number;
  suffix?: string;
  lo?: number;
  hi?: number;
  label: string;
  disabled?: boolean;
  onCommit(value: number): void;
}

const shown = (v: number, factor: number, decimals: number) => String(Math.round(v * factor * 10 ** decimals) / 10 ** decimals);

/** A number typed in display units; Enter or leaving the field commits, Escape restores. */
export function NumberField({ value, factor = 1, decimals = 2, suffix, lo, hi, label, disabled, onCommit }: NumberFieldProps) {
  const [text, setText] = useState(shown(value, factor, decimals));
  const [editing, setEditing] = useState(false);
  useEffect(() => {
    if (!editing) setText(shown(value, factor, decimals));
  }, [value, factor, decimals, editing]);
  const commit = () => {
    setEditing(false);
    const v = Number(text.replace(",", ".").replace("−", "-"));
    if (!Number.isFinite(v) || text.trim() === "") return setText(shown(value, factor, decimals));
    const clamped = Math.min(hi ?? Infinity, Math.max(lo ?? -Infinity, v));
    if (Math.abs(clamped / factor - value) > 1e-12) onCommit(clamped / factor);
    else setText(shown(value, factor, decimals));
  };
  const key = (e: KeyboardEvent<HTMLInputElement>) => {
    // Leaving the field commits; Enter only leaves it, so one value makes one edit.
    if (e.key === "Enter") (e.preventDefault(), (e.target as HTMLInputElement).blur());
    if (e.key === "Escape") (setEditing(false), setText(shown(value, factor, decimals)));
  };
  return (
    <span className="qn-insp__num">
      <input
        type="text"
        inputMode="decimal"
        aria-label={label}
        value={text}
        disabled={disabled}
        onFocus={() => setEditing(true)}
        onChange={(e) => (setEditing(true), setText(e.target.value))}
        onBlur={commit}
        onKeyDown={key}
      />
      {suffix ? <span className="qn-insp__unit">{suffix}</span> : null}
    </span>
  );
}

export interface RangeFieldProps {
  value: number;
  lo: number;
  hi: number;
  step: number;
  label: string;
  disabled?: boolean;
  /** Called while dragging (live) and once at the end (final). */
  onChange(value: number, live: boolean): void;
}

/** A slider: the drag commits live and its release makes the one undo step. */
export function RangeField({ value, lo, hi, step, label, disabled, onChange }: RangeFieldProps) {
  const [dragging, setDragging] = useState<number | null>(null);
  return (
    <input
      type="range"
      className="qn-insp__range"
      aria-label={label}
      min={lo}
      max={hi}
      step={step}
      disabled={disabled}
      value={dragging ?? value}
      onChange={(e) => {
        const v = Number(e.target.value);
        setDragging(v);
        onChange(v, true);
      }}
      onPointerUp={() => {
        if (dragging !== null) onChange(dragging, false);
        setDragging(null);
      }}
      onKeyUp={() => {
        if (dragging !== null) onChange(dragging, false);
        setDragging(null);
      }}
    />
  );
}

export function ColourField({ value, dflt, label, disabled, onCommit }: { value: unknown; dflt: string; label: string; disabled?: boolean; onCommit(hex: string): void }) {
  return <input type="color" className="qn-insp__colour" aria-label={label} disabled={disabled} value={safeHex(value, dflt)} onChange={(e) => onCommit(safeHex(e.target.value, dflt))} />;
}
