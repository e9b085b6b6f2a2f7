// "⏱ Сроки из графа": the stages' dates worked out from the links, shown
// with whether they meet the date, applied on request as one board step.
import { useEffect, useMemo, useState } from "react";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { addDayKey, dayMonthText } from "../../core/days";
import { defaultHoursOf } from "../../core/model/dayHours";
import { t } from "../../core/texts";
import { DatePicker } from "../../frame";
import { NumberField } from "../../core/widgets/NumberField";
import type { CapacityOf } from "../../core/model/schedule";
import type { Board } from "./graphModel";
import { planPatches, planSchedule, type PlanState } from "./graphSchedule";

const RESERVES = [0, 10, 20, 30, 50] as const;

export function GraphSchedulePlanner({ board, data, capacityOf, today, onClose, onApply }: {
  board: Board;
  data: KestrixDocument;
  capacityOf: CapacityOf;
  today: string;
  onClose(): void;
  onApply(tasks: Record<string, Rec>): void;
}) {
  const project = data.projects.find((p) => board.projects.has(String(p.id)) && !board.projects.has(String(p.parentId ?? "")));
  const defHours = defaultHoursOf(data.settings as unknown as Rec);
  const [state, setState] = useState<PlanState>(() => ({
    target: typeof project?.deadline === "string" && project.deadline ? project.deadline : addDayKey(today, 21),
    dir: "fwd",
    hoursPerDay: Math.min(16, Math.max(1, Math.round(defHours))),
    others: true,
    reserve: 0,
  }));
  const plan = useMemo(
    () => planSchedule({ board, settings: data.settings as unknown as Rec, capacityOf, tasks: data.tasks, today }, state),
    [board, data.settings, data.tasks, capacityOf, today, state],
  );
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopImmediatePropagation();
        onClose();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);
  const setG = (g: number) => {
    const v = Math.min(16, Math.max(1, g));
    setState((s) => ({ ...s, hoursPerDay: v }));
  };
  const s = plan?.summary;
  return (
    <div className="qg-overlay" onMouseDown={onClose}>
      <div className="qg-dialog" data-graph-planner onMouseDown={(e) => e.stopPropagation()}>
        <div className="qg-dialog__head">
          <b>{t("plan.title")}</b>
          <button type="button" className="qm-btn" onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="qg-plan__row">
          <span>{t(state.dir === "back" ? "plan.delivery" : "plan.target")}</span>
          <DatePicker value={state.target} allowClear={false} portal onChange={(d) => d && setState((x) => ({ ...x, target: d }))} />
        </div>
        <div className="qg-plan__row">
          <span>{t("task.hours_per_day")}</span>
          <button type="button" className="qm-btn" onClick={() => setG(state.hoursPerDay - 1)}>
            −
          </button>
          <NumberField className="qg-plan__hours" value={state.hoursPerDay} min={1} max={16} step={1} onCommit={(v) => setG(Math.round(v))} />
          <button type="button" className="qm-btn" onClick={() => setG(state.hoursPerDay + 1)}>
            +
          </button>
        </div>
        <div className="qg-seg">
          <button type="button" className={state.dir === "fwd" ? "qg-seg__on" : ""} data-plan-dir="fwd" onClick={() => setState((x) => ({ ...x, dir: "fwd" }))}>
            {t("plan.forward")}
          </button>
          <button type="button" className={state.dir === "back" ? "qg-seg__on" : ""} data-plan-dir="back" onClick={() => setState((x) => ({ ...x, dir: "back" }))}>
            {t("plan.backward")}
          </button>
        </div>
        <label className="qg-plan__check">
          <input type="checkbox" checked={state.others} onChange={(e) => setState((x) => ({ ...x, others: e.target.checked }))} />
          {t("plan.others")}
        </label>
        <div className="qg-plan__row">
          <span>{t("plan.reserve_label")}</span>
          {RESERVES.map((r) => (
            <button key={r} type="button" className={state.reserve === r ? "qm-btn qm-btn--on" : "qm-btn"} onClick={() => setState((x) => ({ ...x, reserve: r }))}>
              {r === 0 ? t("common.no") : `+${r}%`}
            </button>
          ))}
        </div>
        {!plan || !s ? (
          <p className="qg-hint" data-plan-empty>
            {t("plan.no_stages")}
          </p>
        ) : (
          <>
            <div className={s.late ? "qg-plan__result qg-plan__result--late" : "qg-plan__result"} data-plan-late={s.late ? "1" : "0"}>
              {s.late ? (
                <>
                  <b>{t("plan.late")}</b> {t("plan.total_work")} {s.total} {t("time.h_dot")}
                  {state.dir === "back"
                    ? t("plan.late.note", { v0: dayMonthText(state.target), v1: dayMonthText(s.start), v2: s.gap })
                    : t("plan.late.pace", { v0: dayMonthText(s.end), v1: s.gap })}
                </>
              ) : (
                <>
                  <b>{t("plan.ok")}</b> {s.total} {t("plan.h_work")} {s.days} {t("plan.work_days")}
                  {state.reserve > 0 ? t("plan.load", { v0: 100 - state.reserve }) : ""}
                  {t("plan.from_colon")} {dayMonthText(s.start)} {t("common.to")} {dayMonthText(s.end)}
                  {state.dir === "back" ? t("plan.slack") : "."}
                </>
              )}
            </div>
            <ul className="qg-plan__list">
              {plan.entries.map((e) => (
                <li key={e.nodeId} data-plan-entry={e.id}>
                  <span>{e.title}</span>
                  <span>
                    {e.estimate}
                    {t("unit.hour_short")}
                  </span>
                  <span>
                    {e.date ? dayMonthText(e.date) : "—"}
                    {e.endDate ? ` – ${dayMonthText(e.endDate)}` : ""}
                  </span>
                </li>
              ))}
            </ul>
            <div className="qg-dialog__actions">
              <button type="button" className="qm-btn qm-btn--accent" data-plan-apply onClick={() => onApply(planPatches(plan.entries))}>
                {t("plan.apply")}
              </button>
              <button type="button" className="qm-btn" onClick={onClose}>
                {t("common.cancel")}
              </button>
            </div>
          </>
        )}
        <p className="qg-hint">{t("plan.note")}</p>
      </div>
    </div>
  );
}
