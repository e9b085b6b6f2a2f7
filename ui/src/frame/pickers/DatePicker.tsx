// A day chosen on a month calendar: a button that opens it, in place or in
// a layer anchored to the button.
import { useRef, useState } from "react";
import { addDays, dayKey, parseDayKey, shortDayMonth, todayKey, weekStartOf } from "../../core/days";
import { t } from "../../core/texts";
import { Popover, type AnchorRect } from "../menus/Popover";

export interface DatePickerProps {
  value: string | null;
  onChange(day: string | null): void;
  placeholder?: string;
  min?: string;
  allowClear?: boolean;
  portal?: boolean;
  bare?: boolean;
  tone?: string;
  /** The button's text of a chosen day, in place of the picker's own. */
  text?: (day: string) => string;
}

/** The 42 days of six weeks from the Monday on or before the month's first day. */
export function monthCells(year: number, month: number): string[] {
  const start = weekStartOf(new Date(year, month, 1));
  return Array.from({ length: 42 }, (_, i) => dayKey(addDays(start, i)));
}

function Calendar({ value, min, allowClear, onPick }: { value: string | null; min?: string; allowClear: boolean; onPick(day: string | null): void }) {
  const first = value ? parseDayKey(value) : new Date();
  const [shown, setShown] = useState({ y: first.getFullYear(), m: first.getMonth() });
  const today = todayKey();
  const step = (n: number) => setShown(({ y, m }) => ({ y: y + Math.floor((m + n) / 12), m: (((m + n) % 12) + 12) % 12 }));
  return (
    <div className="qm-cal" data-date-calendar data-cal-month={`${shown.y}-${String(shown.m + 1).padStart(2, "0")}`}>
      <div className="qm-cal__head">
        <button type="button" className="qm-cal__step" onClick={() => step(-1)}>
          ‹
        </button>
        <span>
          {t(`month.${shown.m + 1}`)} {shown.y}
        </span>
        <button type="button" className="qm-cal__step" onClick={() => step(1)}>
          ›
        </button>
      </div>
      <div className="qm-cal__grid">
        {Array.from({ length: 7 }, (_, i) => (
          <span key={`w${i}`} className="qm-cal__weekday">
            {t(`weekday.${i + 1}`)}
          </span>
        ))}
        {monthCells(shown.y, shown.m).map((day) => {
          const outside = parseDayKey(day).getMonth() !== shown.m;
          const blocked = min !== undefined && day < min;
          const classes = ["qm-cal__day", outside ? "qm-cal__day--out" : "", blocked ? "qm-cal__day--blocked" : "", day === value ? "qm-cal__day--on" : "", day === today ? "qm-cal__day--today" : ""];
          return (
            <button key={day} type="button" className={classes.filter(Boolean).join(" ")} data-cal-day={day} disabled={blocked} onClick={() => !blocked && onPick(day)}>
              {parseDayKey(day).getDate()}
            </button>
          );
        })}
      </div>
      <div className="qm-cal__foot">
        <button type="button" className="qm-btn" onClick={() => onPick(today)}>
          {t("date.today")}
        </button>
        {allowClear && value && (
          <button type="button" className="qm-btn" data-cal-clear onClick={() => onPick(null)}>
            {t("common.clear")}
          </button>
        )}
      </div>
    </div>
  );
}

export function DatePicker({ value, onChange, placeholder = "—", min, allowClear = true, portal = false, bare = false, tone, text }: DatePickerProps) {
  const [open, setOpen] = useState(false);
  const [rect, setRect] = useState<AnchorRect | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const v = value || null;
  const year = v ? parseDayKey(v).getFullYear() : null;
  const label = v && text ? text(v) : v ? (bare ? shortDayMonth(v) : `${parseDayKey(v).getDate()} ${t(`month.gen.${Number(v.slice(5, 7))}`)} ${year}`) : placeholder;
  const pick = (day: string | null) => {
    setOpen(false);
    onChange(day);
  };
  const calendar = <Calendar value={v} {...(min !== undefined ? { min } : {})} allowClear={allowClear} onPick={pick} />;
  return (
    <span className="qm-date">
      <button
        ref={button}
        type="button"
        className={bare ? "qm-date__btn qm-date__btn--bare" : "qm-date__btn"}
        style={bare && v && tone ? { color: tone } : undefined}
        data-date-picker={v ?? ""}
        onClick={() => {
          const r = button.current?.getBoundingClientRect();
          setRect(r ? { left: r.left, top: r.top, bottom: r.bottom, width: r.width } : { left: 0, top: 0, bottom: 0 });
          setOpen((x) => !x);
        }}
      >
        <span className={v ? undefined : "qm-date__empty"}>{label}</span>
        {!bare && <span aria-hidden="true"> 📅</span>}
      </button>
      {open && (portal && rect ? <Popover rect={rect} width={252} onClose={() => setOpen(false)}>{calendar}</Popover> : <div className="qm-date__inline">{calendar}</div>)}
    </span>
  );
}
