// The forecast mode of the estimate: stages with a range of hours, kept in
// the project's `forecast`, and the money range they come to.
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { projectFullName } from "../../core/model/projectTree";
import { NumberField } from "../../core/widgets/NumberField";
import type { MadeDoc } from "./DocBoxes";
import { StageSelect } from "./EstimateRows";
import { reservePct } from "./estimateModel";
import { forecastDocument } from "./forecastDoc";
import {
  forecastGroups,
  forecastOwnExpenses,
  forecastPatch,
  forecastRows,
  forecastSums,
  forecastText,
  newStage,
  pipelineRows,
  plainHours,
  reserveHoursText,
  upperHours,
  type ForecastRow,
} from "./forecastModel";
import { useGroupDrag } from "./groupDrag";
import { moneySettings, stageLabel, type Expense } from "./moneyModel";

export interface ForecastPanelProps {
  proj: Rec;
  data: KestrixDocument;
  onProject(id: string, patch: Rec): void;
  money(amount: number): string;
  rate: number;
  tax: number;
  disc: number;
  exps: Expense[];
  onPrint(page: MadeDoc): void;
  onCopy(text: string): void;
}

export function ForecastPanel({ proj, data, onProject, money: fmt, rate, onPrint, onCopy }: ForecastPanelProps) {
  const pid = String(proj.id);
  const rows = forecastRows(proj);
  const m = moneySettings(proj);
  const own = forecastOwnExpenses(proj);
  const s = forecastSums(rows, m, own);
  const groups = forecastGroups(rows);
  const store = (next: ForecastRow[]) => onProject(pid, forecastPatch(proj, next));
  const edit = (id: string, patch: Partial<ForecastRow>) => store(rows.map((r) => (r.id === id ? { ...r, ...patch } : r)));
  const input = { fullName: projectFullName(data.projects, pid), rows, money: m, own, fmt };
  const range = (a: number, b: number) => `${fmt(a)} — ${fmt(b)}`;
  const { grip, target } = useGroupDrag(
    rows.map((r) => r.id),
    (order) => store(order.map((id) => rows.find((r) => r.id === id)!)),
  );
  const line = (label: string, value: string, cls = "") => (
    <div className={`qm-money-sum ${cls}`}>
      <span>{label}</span>
      <span>{value}</span>
    </div>
  );

  return (
    <div className="qm-fc" data-forecast-panel>
      <div className="qm-fc-head">
        <span>{t("fc.stage")}</span>
        <span>{t("fc.hours_range_h")}</span>
        {rate > 0 && <span>{t("est.cost_lc")}</span>}
      </div>
      {rows.length === 0 ? (
        <p className="qm-money-empty">
          {t("fc.hint")}
          <br />
          {t("fc.hint2")}
        </p>
      ) : (
        groups.map((g) => {
          const ids = g.rows.map((r) => r.id);
          return (
            <div key={g.phase ?? "none"} className="qm-est-group">
              {groups.length > 1 && <div className="qm-est-group__label">{stageLabel(g.phase)}</div>}
              {g.rows.map((r) => (
                <div key={r.id} className="qm-est-row" data-fc-row={r.id} {...target(r.id, ids)}>
                  <div className="qm-est-row__main">
                    <span className="qm-est-grip" {...grip(r.id, ids)}>
                      ⠿
                    </span>
                    <input className="qm-input qm-money-grow" value={r.name} data-fc-name onChange={(e) => edit(r.id, { name: e.target.value })} />
                    <NumberField className="qm-fc-num" value={r.hMin} min={0} step={0.5} onCommit={(v) => edit(r.id, { hMin: v })} />
                    <NumberField className="qm-fc-num" value={upperHours(r)} min={0} step={0.5} onCommit={(v) => edit(r.id, { hMax: v })} />
                    {rate > 0 && <span className="qm-est-amount">{range(r.hMin * rate, upperHours(r) * rate)}</span>}
                    <StageSelect value={r.phase} onChange={(phase) => edit(r.id, { phase })} />
                    <button type="button" className="qm-icon-btn" onClick={() => store(rows.filter((x) => x.id !== r.id))}>
                      ✕
                    </button>
                  </div>
                  <div className="qm-est-row__sub">
                    <input className="qm-input qm-est-comment" placeholder={t("fc.stage_ph")} value={r.note} onChange={(e) => edit(r.id, { note: e.target.value })} />
                  </div>
                </div>
              ))}
            </div>
          );
        })
      )}
      <div className="qm-money-line">
        <button type="button" className="qm-btn" data-fc-add onClick={() => store([...rows, newStage()])}>
          {t("task.add")}
        </button>
        <button type="button" className="qm-btn" data-fc-pipeline onClick={() => store([...rows, ...pipelineRows()])}>
          {t("fc.add_pipeline")}
        </button>
        <span className="qm-money-note">{s.G > 0 ? t("fc.from_calc", { v0: fmt(s.G) }) : t("fc.from_calc.tip")}</span>
      </div>
      <div className="qm-money-summary" data-fc-summary>
        {line(t("fc.scope"), t("est.hours_range", { v0: plainHours(s.Hmin), v1: plainHours(s.Hmax) }))}
        {rate > 0 && line(t("est.work_rate", { v0: fmt(rate) }), range(s.Wmin, s.Wmax))}
        {m.discount > 0 && line(t("est.discount_n", { v0: m.discount }), t("fc.included"))}
        {s.G > 0 && line(t("fc.gen"), fmt(s.G))}
        {m.tax > 0 && s.G + s.F > 0 && line(t("fc.expenses_tax", { v0: m.tax }), fmt(s.X))}
        {s.Rmax > 0 && (
          <>
            {line(
              t("est.revisions_reserve", { v0: reservePct(m, " "), v1: reserveHoursText(s) }),
              rate > 0 ? (fmt(s.RAmin) === fmt(s.RAmax) ? fmt(s.RAmin) : range(s.RAmin, s.RAmax)) : reserveHoursText(s),
            )}
            <p className="qm-money-note">{t("fc.reserve.short")}</p>
          </>
        )}
        {line(t("est.approx"), range(s.Tmin, s.Tmax), "qm-money-sum--big")}
      </div>
      <div className="qm-money-actions">
        <button type="button" className="qm-btn" data-fc-copy onClick={() => onCopy(forecastText(input))}>
          {t("est.copy_text")}
        </button>
        <button type="button" className="qm-btn qm-btn--accent" data-fc-pretty onClick={() => onPrint({ html: forecastDocument(input) })}>
          {t("fc.pretty")}
        </button>
      </div>
    </div>
  );
}
