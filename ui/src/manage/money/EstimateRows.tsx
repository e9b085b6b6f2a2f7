// The rows of the estimate: include box, hours that scale the log, stage,
// the log entries of one opened row and the comment; dragged by the grip
// within their stage group.
import type { KeyboardEvent } from "react";
import { dayMonthText } from "../../core/days";
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { formatLoggedHours } from "../window/timeLog";
import { rowGroups, scaledLog, shownHours, clientHours, type EstimateMode, type EstimateRow } from "./estimateModel";
import { useGroupDrag } from "./groupDrag";
import { stageLabel, STAGES, type Phase } from "./moneyModel";

export interface EstimateRowsProps {
  rows: EstimateRow[];
  mode: EstimateMode;
  rate: number;
  fmt(amount: number): string;
  openRow: string | null;
  setOpenRow(id: string | null): void;
  onTask(id: string, patch: Rec): void;
  onOpenTask(id: string): void;
  onOrder(ids: string[]): void;
}

export function StageSelect({ value, onChange }: { value: Phase | null; onChange(p: Phase | null): void }) {
  return (
    <select className="qm-input qm-money-stage" title={t("est.stage")} value={value ?? ""} onChange={(e) => onChange((e.target.value || null) as Phase | null)}>
      {[null, ...STAGES.filter((s) => s !== null)].map((s) => (
        <option key={s ?? "none"} value={s ?? ""}>
          {stageLabel(s)}
        </option>
      ))}
    </select>
  );
}

/** Ctrl or Cmd with an arrow walks the hours and comment fields of the rows in display order. */
function walkFields(e: KeyboardEvent<HTMLDivElement>, count: number) {
  if (!(e.ctrlKey || e.metaKey) || !e.key.startsWith("Arrow")) return;
  const el = e.target as HTMLElement;
  const hours = el.getAttribute("data-est-hours");
  const note = el.getAttribute("data-est-comment");
  if (hours === null && note === null) return;
  const col = hours !== null ? "hours" : "comment";
  let i = Number(hours ?? note);
  let next = col;
  if (e.key === "ArrowDown") i += 1;
  else if (e.key === "ArrowUp") i -= 1;
  else if (e.key === "ArrowRight") [i, next] = col === "hours" ? [i, "comment"] : [i + 1, "hours"];
  else if (e.key === "ArrowLeft") [i, next] = col === "comment" ? [i, "hours"] : [i - 1, "comment"];
  e.preventDefault();
  if (i < 0 || i >= count) return;
  const target = e.currentTarget.querySelector<HTMLInputElement>(`[data-est-${next}="${i}"]`);
  target?.focus();
  target?.select();
}

export function EstimateRows(p: EstimateRowsProps) {
  const { grip, target } = useGroupDrag(
    p.rows.map((r) => r.id),
    p.onOrder,
  );
  const groups = rowGroups(p.rows);
  let index = 0;
  return (
    <div className="qm-est-rows" onKeyDown={(e) => walkFields(e, p.rows.length)}>
      {groups.map((g) => {
        const ids = g.rows.map((r) => r.id);
        return (
          <div key={g.phase ?? "none"} className="qm-est-group" data-est-group={g.phase ?? "none"}>
            {groups.length > 1 && <div className="qm-est-group__label">{stageLabel(g.phase)}</div>}
            {g.rows.map((r) => {
              const at = index++;
              const h = shownHours(r, p.mode);
              return (
                <div
                  key={r.id}
                  className={r.off ? "qm-est-row qm-est-row--off" : "qm-est-row"}
                  data-est-row={r.id}
                  {...target(r.id, ids)}
                >
                  <div className="qm-est-row__main">
                    <span className="qm-est-grip" {...grip(r.id, ids)}>
                      ⠿
                    </span>
                    <input type="checkbox" title={t("est.include")} checked={!r.off} data-est-include onChange={(e) => p.onTask(r.id, { billOff: !e.target.checked })} />
                    <button type="button" className="qm-est-title" title={t("task.open")} onClick={() => p.onOpenTask(r.id)}>
                      {r.title}
                      {r.sub && <span className="qm-money-dim"> · {r.sub}</span>}
                    </button>
                    <input
                      key={`${r.id}:${p.mode}:${h}`}
                      className="qm-input qm-est-hours"
                      type="number"
                      step={0.25}
                      defaultValue={Math.round(h * 100) / 100}
                      data-est-hours={at}
                      onKeyDown={(e) => {
                        if (e.key === "Enter" && !e.ctrlKey && !e.metaKey) e.currentTarget.blur();
                      }}
                      onBlur={(e) => {
                        const log = scaledLog(r, p.mode, e.currentTarget.value);
                        if (log) p.onTask(r.id, { log });
                        else e.currentTarget.value = String(Math.round(h * 100) / 100);
                      }}
                    />
                    {p.rate > 0 && <span className="qm-est-amount">{r.off ? "—" : p.fmt(h * p.rate)}</span>}
                    <StageSelect value={r.phase} onChange={(phase) => p.onTask(r.id, { billPhase: phase })} />
                    <button type="button" className="qm-icon-btn" title={t("est.show_entries")} data-est-toggle onClick={() => p.setOpenRow(p.openRow === r.id ? null : r.id)}>
                      {p.openRow === r.id ? "▾" : "▸"} {r.log.length}
                    </button>
                  </div>
                  {p.openRow === r.id && <LogEntries row={r} onTask={p.onTask} />}
                  <div className="qm-est-row__sub">
                    <input
                      className="qm-input qm-est-comment"
                      placeholder={t("est.comment_ph")}
                      value={r.note}
                      data-est-comment={at}
                      onChange={(e) => p.onTask(r.id, { billNote: e.target.value })}
                    />
                    {p.mode === "client" && r.skipped > 0.01 && (
                      <span className="qm-money-dim">
                        {t("est.not_billed_colon")} {formatLoggedHours(r.skipped)}
                      </span>
                    )}
                    {p.mode === "actual" && Math.abs(r.cli - r.real) > 1e-9 && (
                      <span className="qm-money-dim">
                        {t("time.to_client")} {formatLoggedHours(r.cli)}
                      </span>
                    )}
                  </div>
                </div>
              );
            })}
          </div>
        );
      })}
    </div>
  );
}

function LogEntries({ row, onTask }: { row: EstimateRow; onTask(id: string, patch: Rec): void }) {
  return (
    <div className="qm-est-log" data-est-log={row.id}>
      {row.log.map((e) => (
        <div key={e.id} className="qm-est-log__row">
          <span>{dayMonthText(e.d)}</span>
          <span>{formatLoggedHours(e.h)}</span>
          <span>{e.ch !== null && e.ch !== e.h ? `→ ${formatLoggedHours(clientHours(e))}` : ""}</span>
          <span className="qm-est-log__note">{e.note ?? "—"}</span>
          <button
            type="button"
            className={e.bill === false ? "qm-chip qm-chip--off" : "qm-chip"}
            data-est-bill={e.id}
            onClick={() => onTask(row.id, { log: row.log.map((x) => (x.id === e.id ? { ...x, bill: x.bill === false } : x)) })}
          >
            {t(e.bill === false ? "time.unbilled_mark" : "time.billed_mark")}
          </button>
        </div>
      ))}
    </div>
  );
}
