// The estimate of a project for the client, as really worked, or as a
// forecast: its settings, rows, expenses, summary, copy and document.
import { useMemo, useState } from "react";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { uid } from "../../core/model/uid";
import { t } from "../../core/texts";
import { NumberField } from "../../core/widgets/NumberField";
import { formatLoggedHours } from "../window/timeLog";
import { CopyBox, PreviewBox, useCopyBox, type MadeDoc } from "./DocBoxes";
import { EstimateRows } from "./EstimateRows";
import { estimateDocument } from "./estimateDoc";
import { estimateRows, estimateSums, estimateText, missedTasks, missedText, reservePct, type EstimateMode } from "./estimateModel";
import { ForecastPanel } from "./ForecastPanel";
import { moneySettings, moneyText, TAX_MAX, type MoneySettings } from "./moneyModel";

type Mode = EstimateMode | "forecast";
const MODES: readonly [Mode, string][] = [
  ["client", "est.for_client"],
  ["actual", "est.actual"],
  ["forecast", "est.forecast"],
];
const CURRENCIES = ["₽", "$", "€", "₸"];

export interface EstimatePanelProps {
  data: KestrixDocument;
  pid: string | null;
  onPid(id: string | null): void;
  onProject(id: string, patch: Rec): void;
  onOpenTask(id: string): void;
  onTask(id: string, patch: Rec): void;
}

export function ModeSwitch<M extends string>({ modes, mode, setMode, marker }: { modes: readonly [M, string][]; mode: M; setMode(m: M): void; marker: string }) {
  return (
    <div className="qm-money-modes" role="tablist">
      {modes.map(([m, key]) => (
        <button key={m} type="button" role="tab" aria-selected={m === mode} className={m === mode ? "qm-money-mode qm-money-mode--on" : "qm-money-mode"} {...{ [marker]: m }} onClick={() => setMode(m)}>
          {t(key)}
        </button>
      ))}
    </div>
  );
}

export function EstimatePanel({ data, pid, onProject, onOpenTask, onTask }: EstimatePanelProps) {
  const [mode, setMode] = useState<Mode>("client");
  const [expName, setExpName] = useState("");
  const [expAmount, setExpAmount] = useState("");
  const [openRow, setOpenRow] = useState<string | null>(null);
  const [preview, setPreview] = useState<MadeDoc | null>(null);
  const [copyState, copy] = useCopyBox();
  const [hintHidden, setHintHidden] = useState<string | null>(null);
  const project = pid ? data.projects.find((p) => p.id === pid) : undefined;
  const rows = useMemo(() => (pid ? estimateRows(data, pid) : []), [data, pid]);
  if (!project || !pid) return <section className="qm-money-panel qm-est" data-estimate-panel><p className="qm-money-dim">{t("est.need_project")}</p></section>;

  const money = moneySettings(project);
  const fmt = (x: number) => moneyText(x, money.currency);
  const save = (patch: Rec) => onProject(pid, patch);
  const rowMode: EstimateMode = mode === "actual" ? "actual" : "client";
  const sums = estimateSums(rows, rowMode, money);
  const input = { doc: data, pid, rows, mode: rowMode, money, fmt };
  const missed = mode !== "forecast" && hintHidden !== pid ? missedTasks(data, pid) : [];
  const addExpense = () => {
    const name = expName.trim();
    if (name === "" || expAmount.trim() === "") return;
    const amount = Number(expAmount.trim().replace(",", "."));
    save({ expenses: [...(Array.isArray(project.expenses) ? project.expenses : []), { id: uid(), name, amount: Number.isFinite(amount) ? amount : 0 }] });
    setExpName("");
    setExpAmount("");
  };

  return (
    <section className="qm-money-panel qm-est" data-estimate-panel data-est-mode={mode}>
      <div className="qm-money-panel__head">
        <h3>{t("est.doc.title")}</h3>
        <ModeSwitch<Mode> modes={MODES} mode={mode} setMode={setMode} marker="data-est-mode-tab" />
      </div>
      <MoneySettingsRow project={project} money={money} save={save} />
      <p className="qm-money-note">{t(mode === "client" ? "est.hours.client.tip" : "est.hours.actual.tip")}</p>
      {missed.length > 0 && (
        <div className="qm-money-hint" data-est-missed={missed.length}>
          <div className="qm-money-hint__text">
            <span>{missedText(missed.length)}</span>
            <button type="button" className="qm-icon-btn" title={t("common.hide_hint")} onClick={() => setHintHidden(pid)}>
              ✕
            </button>
          </div>
          <div className="qm-money-chips">
            {missed.map((x) => (
              <button key={String(x.id)} type="button" className="qm-chip" title={t("task.open")} onClick={() => onOpenTask(String(x.id))}>
                {String(x.title ?? "")}
              </button>
            ))}
          </div>
        </div>
      )}
      {mode === "forecast" ? (
        <ForecastPanel proj={project} data={data} onProject={onProject} money={fmt} rate={money.rate} tax={money.tax} disc={money.discount} exps={money.expenses} onPrint={setPreview} onCopy={(text) => copy(text, 1500, t("common.copied_clip"), t("common.clip_manual"))} />
      ) : rows.length === 0 ? (
        <p className="qm-money-empty">{t("est.no_entries")}</p>
      ) : (
        <>
          <div className="qm-est-head">
            <span>{t("est.task_and_comment")}</span>
            <span>{t("est.hours")}</span>
            {money.rate > 0 && <span>{t("est.amount")}</span>}
          </div>
          <EstimateRows rows={rows} mode={rowMode} rate={money.rate} fmt={fmt} openRow={openRow} setOpenRow={setOpenRow} onTask={onTask} onOpenTask={onOpenTask} onOrder={(ids) => save({ estimateOrder: ids })} />
        </>
      )}
      {mode !== "forecast" && (
        <>
          <div className="qm-est-expenses">
            <div className="qm-money-line">
              <input className="qm-input qm-money-grow" placeholder={t("est.expense_ph")} value={expName} data-est-expense-name onChange={(e) => setExpName(e.target.value)} />
              <input
                className="qm-input qm-est-exp-amount"
                placeholder={t("est.amount_lc")}
                inputMode="decimal"
                value={expAmount}
                data-est-expense-amount
                onChange={(e) => setExpAmount(e.target.value)}
                onKeyDown={(e) => e.key === "Enter" && addExpense()}
              />
              <button type="button" className="qm-btn" data-est-expense-add onClick={addExpense}>
                {t("est.add_expense")}
              </button>
            </div>
            {money.expenses.map((x) => (
              <div key={x.id} className="qm-money-line qm-est-expense" data-est-expense={x.id}>
                <span className="qm-money-grow">{x.name}</span>
                <span>{fmt(x.amount)}</span>
                <button type="button" className="qm-icon-btn" onClick={() => save({ expenses: (project.expenses as Rec[]).filter((e) => e.id !== x.id) })}>
                  ✕
                </button>
              </div>
            ))}
          </div>
          <EstimateSummary mode={rowMode} money={money} sums={sums} fmt={fmt} />
        </>
      )}
      {preview && <PreviewBox doc={preview} heading={t("est.preview")} frameTitle="smeta" note={t("est.print.note")} onClose={() => setPreview(null)} />}
      {copyState && <CopyBox state={copyState} />}
      {mode !== "forecast" && (
        <div className="qm-money-actions">
          <button type="button" className="qm-btn" data-est-copy onClick={() => copy(estimateText(input), 1600, t("common.copied_clip"), t("common.clip_manual"))}>
            {t("est.copy_text")}
          </button>
          <button type="button" className="qm-btn qm-btn--accent" data-est-pretty onClick={() => setPreview({ html: estimateDocument(input) })}>
            {t("est.pretty")}
          </button>
        </div>
      )}
    </section>
  );
}

function MoneySettingsRow({ project, money, save }: { project: Rec; money: MoneySettings; save(patch: Rec): void }) {
  const hours = money.revisionsMode === "hours";
  return (
    <div className="qm-money-settings">
      <label>
        <span>{t("est.hour_rate")}</span>
        <input
          className="qm-input"
          type="number"
          min={0}
          placeholder="0"
          data-est-rate
          value={typeof project.rate === "number" ? project.rate : ""}
          onChange={(e) => save({ rate: e.target.value === "" ? null : Math.max(0, Number(e.target.value) || 0) })}
        />
      </label>
      <label>
        <span>{t("est.currency")}</span>
        <select className="qm-input" value={money.currency} onChange={(e) => save({ currency: e.target.value })}>
          {CURRENCIES.map((c) => (
            <option key={c}>{c}</option>
          ))}
        </select>
      </label>
      <label>
        <span>{t("est.discount")}</span>
        <NumberField value={money.discount} min={0} max={100} onCommit={(v) => save({ discount: v })} />
      </label>
      <label title={t("est.tax.tip")}>
        <span>{t("est.tax")}</span>
        <NumberField value={money.tax} min={0} max={TAX_MAX} step={0.5} onCommit={(v) => save({ tax: v })} />
      </label>
      <label title={t("est.reserve.tip")}>
        <span>
          {t("status.changes")}{" "}
          <button type="button" className={hours ? "qm-money-unit" : "qm-money-unit qm-money-unit--on"} onClick={() => save({ revisionsMode: "pct" })}>
            %
          </button>
          <button type="button" className={hours ? "qm-money-unit qm-money-unit--on" : "qm-money-unit"} onClick={() => save({ revisionsMode: "hours" })}>
            {t("unit.hour_short")}
          </button>
        </span>
        <NumberField value={money.revisionsValue} min={0} {...(hours ? {} : { max: 100 })} step={hours ? 0.5 : 1} onCommit={(v) => save({ revisionsValue: v })} />
      </label>
    </div>
  );
}

function EstimateSummary({ mode, money, sums: s, fmt }: { mode: EstimateMode; money: MoneySettings; sums: ReturnType<typeof estimateSums>; fmt(x: number): string }) {
  const line = (label: string, value: string, cls = "") => (
    <div className={`qm-money-sum ${cls}`}>
      <span>{label}</span>
      <span>{value}</span>
    </div>
  );
  const rate = money.rate > 0;
  return (
    <div className="qm-money-summary" data-est-summary>
      {line(t("est.hours_total"), formatLoggedHours(s.H))}
      {mode === "client" && Math.abs(s.realAll - s.H) > 1e-9 && line(t("est.actually_worked"), formatLoggedHours(s.realAll))}
      {rate && line(t("est.work_rate", { v0: fmt(money.rate) }), fmt(s.W))}
      {rate && money.discount > 0 && line(t("est.discount_n", { v0: money.discount }), `−${fmt(s.W - s.Wd)}`)}
      {rate && s.E > 0 && line(money.tax > 0 ? t("est.expenses_tax", { v0: fmt(s.E) }) : t("est.expenses"), fmt(s.Et))}
      {rate && s.Ra > 0 && (
        <>
          {line(t("est.revisions_reserve", { v0: reservePct(money, " "), v1: formatLoggedHours(s.Rh) }), fmt(s.Ra))}
          <p className="qm-money-note">{t("est.reserve.note")}</p>
        </>
      )}
      {rate && line(t("est.payable"), fmt(s.P), "qm-money-sum--big")}
      {rate && money.tax > 0 && line(t("est.tax_n", { v0: money.tax }), `−${fmt(s.T)}`)}
      {rate && money.tax > 0 && line(t("est.net"), fmt(s.N))}
      {rate && money.tax > 0 && s.E > 0 && line(t("est.profit"), fmt(s.profit))}
      {rate && mode === "client" && s.realAll > 0 && (
        <p className="qm-money-note" data-est-effective>
          {t("est.effective_rate")} {fmt(s.effective)}
          {t("est.per_hour")}
        </p>
      )}
    </div>
  );
}
