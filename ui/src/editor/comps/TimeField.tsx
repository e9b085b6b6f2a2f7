// A time-code text field: shows the hours-always form, takes a typed value
// on Enter or leaving when it reads and is at least the minimum.
import { useEffect, useState } from "react";
import { hoursTc, parseTc } from "../../montage/timecode";

export interface TimeFieldProps {
  value: number;
  fps: number;
  dropFrame: boolean;
  min: number;
  onChange: (v: number) => void;
  attrs?: Record<string, string>;
}

export function TimeField({ value, fps, dropFrame, min, onChange, attrs }: TimeFieldProps) {
  const shown = hoursTc(value, fps, dropFrame);
  const [text, setText] = useState(shown);
  useEffect(() => setText(shown), [shown]);
  const take = () => {
    const v = parseTc(text, fps, false, dropFrame);
    if (v !== null && v >= min) onChange(v);
    else setText(shown);
  };
  return (
    <input
      className="qn-comp__tc"
      {...attrs}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={take}
      onKeyDown={(e) => {
        if (e.key === "Enter") take();
        if (e.key === "Escape") {
          // Escape restores the text and leaves the dialog open.
          e.stopPropagation();
          e.preventDefault();
          setText(shown);
        }
      }}
    />
  );
}
