// A number field that also takes "+10", "*2", "/3" relative to its value,
// commits plain numbers while typing and steps with the arrow keys.
import { useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from "react";
import { isPartialExpression, parseNumberInput } from "../numberInput";
import { t } from "../texts";

export interface NumberFieldProps {
  value: number | null;
  onCommit(value: number): void;
  min?: number;
  max?: number;
  step?: number;
  placeholder?: string;
  title?: string;
  disabled?: boolean;
  autoFocus?: boolean;
  style?: CSSProperties;
  className?: string;
}

export const clampTo = (x: number, min?: number, max?: number): number => {
  let v = x;
  if (min !== undefined && v < min) v = min;
  if (max !== undefined && v > max) v = max;
  return v;
};

// Steps of 0.1 or 0.5 should not leave 1.5000000000000002 in the field.
const tidy = (x: number): number => Math.round(x * 1e9) / 1e9;

export function NumberField({ value, onCommit, min, max, step, placeholder, title, disabled, autoFocus, style, className }: NumberFieldProps) {
  const [edit, setEditState] = useState<string | null>(null);
  const editRef = useRef<string | null>(null);
  const onFocusValue = useRef<number | null>(value);
  const setEdit = (text: string | null) => {
    editRef.current = text;
    setEditState(text);
  };
  const clamp = (x: number) => clampTo(x, min, max);
  const current = typeof value === "number" && Number.isFinite(value) ? value : null;
  const restore = () => {
    if (onFocusValue.current !== null) onCommit(onFocusValue.current);
  };

  const change = (text: string) => {
    setEdit(text);
    if (text.trim() === "" || isPartialExpression(text, min)) return;
    const plain = Number(text.trim());
    if (Number.isFinite(plain)) onCommit(clamp(plain));
  };

  const leave = () => {
    const text = editRef.current;
    if (text === null) return;
    setEdit(null);
    const parsed = parseNumberInput(text, current, min);
    if (!parsed) return restore();
    const next = clamp(parsed.value);
    if (next !== current) onCommit(next);
  };

  const key = (e: KeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    if (e.key === "Enter") {
      e.preventDefault();
      e.currentTarget.blur();
    } else if (e.key === "Escape") {
      e.preventDefault();
      setEdit(null);
      restore();
      e.currentTarget.blur();
    } else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      e.preventDefault();
      const typed = editRef.current !== null ? parseNumberInput(editRef.current, current, min) : null;
      const base = typed?.value ?? current ?? 0;
      const by = (step || 1) * (e.shiftKey ? 10 : 1) * (e.key === "ArrowUp" ? 1 : -1);
      const next = clamp(tidy(base + by));
      setEdit(String(next));
      onCommit(next);
    }
  };

  const shown = edit ?? (current !== null ? String(current) : "");
  return (
    <input
      type="text"
      inputMode="decimal"
      className={className ? `qm-num ${className}` : "qm-num"}
      style={style}
      value={shown}
      placeholder={placeholder}
      title={title ?? t("num.arith.tip")}
      disabled={disabled}
      autoFocus={autoFocus}
      data-number-field
      onFocus={() => {
        onFocusValue.current = current;
      }}
      onChange={(e) => change(e.target.value)}
      onBlur={leave}
      onKeyDown={key}
      onKeyUp={(e) => e.stopPropagation()}
    />
  );
}

/** A caption above its control in the manage dialogs. */
export function FieldLabel({ label, children, className }: { label: string; children: ReactNode; className?: string }) {
  return (
    <label className={className ? `qm-field ${className}` : "qm-field"}>
      <span className="qm-field__label">{label}</span>
      {children}
    </label>
  );
}
