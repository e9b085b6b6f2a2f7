// A time of day picked as an hour and a ten-minute step.
import { useRef, useState } from "react";
import { t } from "../../core/texts";
import { Popover, type AnchorRect } from "../menus/Popover";
import { clockText } from "../../core/model/slotEdits";
import { anchorOf } from "./anchorRect";

export interface TimePickerProps {
  value: number | null;
  onChange(minutes: number | null): void;
  placeholder?: string;
  allowClear?: boolean;
  bare?: boolean;
}

const HOURS = Array.from({ length: 24 }, (_, h) => h);
const MINUTES = [0, 10, 20, 30, 40, 50];

/** The hour and the nearest ten minutes (at most 50) of a time. */
export function timeParts(value: number | null): { hour: number | null; minute: number | null } {
  if (value === null) return { hour: null, minute: null };
  return { hour: Math.floor(value / 60), minute: Math.min(50, Math.round((value % 60) / 10) * 10) };
}

export function TimePicker({ value, onChange, placeholder = "—", allowClear = true, bare = false }: TimePickerProps) {
  const [rect, setRect] = useState<AnchorRect | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const { hour, minute } = timeParts(value);
  const close = () => setRect(null);
  return (
    <span className="qm-time">
      <button
        ref={button}
        type="button"
        className={bare ? "qm-date__btn qm-date__btn--bare" : "qm-date__btn"}
        data-time-picker={value ?? ""}
        onClick={() => {
          if (rect) return close();
          setRect(anchorOf(button.current));
        }}
      >
        <span className={value === null ? "qm-date__empty" : undefined}>{value === null ? placeholder : clockText(value)}</span>
        {!bare && <span aria-hidden="true"> 🕐</span>}
      </button>
      {rect && (
        <Popover rect={rect} width={200} onClose={close}>
          <div className="qm-timepick" data-time-popover>
            <div className="qm-timepick__col qm-timepick__col--hours">
              {HOURS.map((h) => (
                <button key={h} type="button" data-time-hour={h} className={h === hour ? "qm-timepick__on" : undefined} onClick={() => onChange(h * 60 + (minute ?? 0))}>
                  {String(h).padStart(2, "0")}
                </button>
              ))}
            </div>
            <div className="qm-timepick__col">
              {MINUTES.map((m) => (
                <button
                  key={m}
                  type="button"
                  data-time-minute={m}
                  className={m === minute ? "qm-timepick__on" : undefined}
                  onClick={() => {
                    onChange((hour ?? 9) * 60 + m);
                    close();
                  }}
                >
                  :{String(m).padStart(2, "0")}
                </button>
              ))}
            </div>
          </div>
          {allowClear && value !== null && (
            <button
              type="button"
              className="qm-btn qm-timepick__clear"
              data-time-clear
              onClick={() => {
                onChange(null);
                close();
              }}
            >
              {t("time.clear")}
            </button>
          )}
        </Popover>
      )}
    </span>
  );
}
