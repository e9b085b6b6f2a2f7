// A name typed in place: Enter or leaving keeps it, Escape drops it (null).
import { useRef, useState, type InputHTMLAttributes, type KeyboardEvent } from "react";

type FieldAttrs = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "onKeyDown" | "onBlur" | "autoFocus">;

export function NameField({ initial, onDone, ...rest }: FieldAttrs & { initial: string; onDone(name: string | null): void }) {
  const [value, setValue] = useState(initial);
  const cancelled = useRef(false);
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    if (e.key === "Enter") e.currentTarget.blur();
    if (e.key === "Escape") {
      cancelled.current = true;
      e.currentTarget.blur();
    }
  };
  return (
    <input
      {...rest}
      autoFocus
      value={value}
      onChange={(e) => setValue(e.target.value)}
      onKeyDown={onKey}
      onBlur={() => onDone(cancelled.current ? null : value)}
    />
  );
}
