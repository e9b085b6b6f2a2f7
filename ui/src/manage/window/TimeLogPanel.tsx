// The task's worked hours: sums against the estimate, the entry form, the
// timer's minutes to move into an entry, and the entries newest day first.
import { useState, type KeyboardEvent } from "react";
import { dayMonthText, todayKey } from "../../core/days";
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { DatePicker } from "../../frame";
import { addEntryPatch, dropEntryPatch, formatLoggedHours, fromTimerPatch, logEntries, logSums, toggleBillPatch } from "./timeLog";

export interface TimeLogPanelProps {
  task: Rec;
  onChange(patch: Rec): void;
  embedded?: boolean;
}

export function TimeLogPanel({ task, onChange, embedded = false }: TimeLogPanelProps) {
  const [open, setOpen] = useState(false);
  const [day, setDay] = useState(todayKey);
  const [hours, setHours] = useState("");
  const [client, setClient] = useState("");
  const [comment, setComment] = useState("");
  const sums = logSums(task);
  const entries = logEntries(task).sort((a, b) => (a.d < b.d ? 1 : a.d > b.d ? -1 : 0));
  const estimate = typeof task.estimate === "number" ? task.estimate : 0;

  const add = () => {
    const patch = addEntryPatch(task, day, hours, client, comment);
    if (!patch) return;
    onChange(patch);
    setHours("");
    setClient("");
    setComment("");
  };
  const enter = (e: KeyboardEvent) => {
    e.stopPropagation();
    if (e.key === "Enter") add();
  };

  return (
    <section className={embedded ? "qm-tlog qm-tlog--embedded" : "qm-tlog"} data-timelog data-timelog-open={open}>
      <button type="button" className="qm-tlog__head" onClick={() => setOpen((x) => !x)}>
        <span className="qm-tlog__title">{t("time.log.title")}</span>
        <span>
          {t("time.actual")} {formatLoggedHours(sums.actual)}
          {Math.abs(sums.billed - sums.actual) > 1e-9 && t("time.billed", { v0: formatLoggedHours(sums.billed) })}
          {sums.unbilled > 0 && t("time.unbilled", { v0: formatLoggedHours(sums.unbilled) })} {t("time.planned")} {estimate}
          {t("unit.hour_short")}
        </span>
        {sums.overPct !== null && (
          <span className="qm-badge qm-badge--danger" data-timelog-over={sums.overPct}>
            +{sums.overPct}
            {t("time.pct_of_estimate")}
          </span>
        )}
        {sums.timer > 0 && (
          <span className="qm-tlog__timer">
            {t("time.timer_is")} {formatLoggedHours(sums.timer)} {t("time.not_logged")}
          </span>
        )}
        <span className="qm-tlog__fold">
          {open ? "▾" : "▸"} {entries.length}
        </span>
      </button>
      {open && (
        <div className="qm-tlog__body">
          <div className="qm-tlog__form">
            <DatePicker value={day} onChange={(d) => d && setDay(d)} allowClear={false} portal bare />
            <input className="qm-input qm-tlog__hours" data-timelog-hours placeholder={t("time.hours")} inputMode="decimal" value={hours} onChange={(e) => setHours(e.target.value)} onKeyDown={enter} />
            <input className="qm-input qm-tlog__hours" data-timelog-client placeholder={t("time.to_client")} title={t("time.to_client.hint")} inputMode="decimal" value={client} onChange={(e) => setClient(e.target.value)} onKeyDown={enter} />
            <input className="qm-input qm-tlog__note" data-timelog-note placeholder={t("common.comment")} value={comment} onChange={(e) => setComment(e.target.value)} onKeyDown={enter} />
            <button type="button" className="qm-btn" data-timelog-add onClick={add}>
              +
            </button>
          </div>
          {sums.timer > 0 && (
            <button type="button" className="qm-btn" data-timelog-from-timer title={t("time.from_timer.tip")} onClick={() => {
              const patch = fromTimerPatch(task);
              if (patch) onChange(patch);
            }}>
              {t("time.from_timer")}
            </button>
          )}
          <ul className="qm-tlog__list">
            {entries.map((e) => (
              <li key={e.id} data-timelog-entry={e.id}>
                <span className="qm-tlog__day">{dayMonthText(e.d)}</span>
                <span>{formatLoggedHours(e.h)}</span>
                {e.ch !== null && e.ch !== e.h && <span className="qm-accent">→ {formatLoggedHours(e.ch)}</span>}
                <span className="qm-tlog__comment">{e.note ?? ""}</span>
                <button
                  type="button"
                  className={e.bill === false ? "qm-chip qm-chip--dim" : "qm-chip qm-chip--accent"}
                  data-timelog-bill={e.bill === false ? "off" : "on"}
                  title={t(e.bill === false ? "time.include.tip" : "time.exclude.tip")}
                  onClick={() => onChange(toggleBillPatch(task, e.id))}
                >
                  {t(e.bill === false ? "time.unbilled_mark" : "time.billed_mark")}
                </button>
                <button type="button" className="qm-icon-btn" data-timelog-drop onClick={() => onChange(dropEntryPatch(task, e.id))}>
                  ✕
                </button>
              </li>
            ))}
          </ul>
          <p className="qm-note">{t("time.log.note")}</p>
        </div>
      )}
    </section>
  );
}
