// The token calculator: what the generations of a project cost, as a
// forecast or as spent, moved into the project's expenses on request.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { isRec } from "../../core/model/types";
import { t } from "../../core/texts";
import { projectFullName } from "../../core/model/projectTree";
import { NumberField } from "../../core/widgets/NumberField";
import { CopyBox, PreviewBox, useCopyBox, type MadeDoc } from "./DocBoxes";
import { ModeSwitch } from "./EstimatePanel";
import { tokenDocument } from "./tokenDoc";
import {
  maxTries,
  newSample,
  newTokenRow,
  rowCost,
  rowsFromTasks,
  sampleCost,
  tokenCount,
  tokenMoney,
  tokenText,
  tokenTotals,
  tokensIntoExpenses,
  tokensOf,
  type TokenMode,
  type TokenRow,
  type TokenSample,
} from "./tokenModel";

const MODES: readonly [TokenMode, string][] = [
  ["plan", "est.forecast"],
  ["fact", "tok.actual_tab"],
];
const UNITS: readonly [number, string][] = [
  [1, "tok.per_token"],
  [1000, "tok.per_1000"],
  [1_000_000, "tok.per_million"],
];
const MSG_MS = 2800;

export interface TokenCalculatorProps {
  data: KestrixDocument;
  pid: string | null;
  onPid(id: string | null): void;
  onClose(): void;
  onSave(projectId: string, patch: Rec): void;
}

const numberOrNull = (text: string): number | null => (text.trim() === "" || !Number.isFinite(Number(text)) ? null : Math.max(0, Number(text)));
const numberOrZero = (text: string): number => numberOrNull(text) ?? 0;

export function TokenCalculator({ data, pid, onSave }: TokenCalculatorProps) {
  const [mode, setMode] = useState<TokenMode>("plan");
  const [msg, setMsg] = useState<string | null>(null);
  const [preview, setPreview] = useState<MadeDoc | null>(null);
  const [copyState, copy] = useCopyBox();
  const timer = useRef<number | null>(null);
  useEffect(() => () => void (timer.current !== null && window.clearTimeout(timer.current)), []);
  const previewRef = useRef(preview);
  previewRef.current = preview;
  // Escape closes this preview first; the money page leaves it alone while the frame is up.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || !previewRef.current) return;
      e.preventDefault();
      setPreview(null);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  const project = pid ? data.projects.find((p) => p.id === pid) : undefined;
  if (!project || !pid)
    return (
      <section className="qm-money-panel qm-tok" data-token-calc>
        <p className="qm-money-dim">{t("proj.create_first")}</p>
      </section>
    );

  const tk = tokensOf(project);
  const stored = isRec(project.tokens) ? project.tokens : {};
  const save = (patch: Rec) => onSave(pid, { tokens: { price: tk.price, unit: tk.unit, currency: tk.currency, rows: tk.rows, ...stored, ...patch } });
  const editRow = (id: string, patch: Partial<TokenRow>) => save({ rows: tk.rows.map((r) => (r.id === id ? { ...r, ...patch } : r)) });
  const editSample = (id: string, patch: Partial<TokenSample>) => save({ samples: tk.samples.map((s) => (s.id === id ? { ...s, ...patch } : s)) });
  const m = (x: number) => tokenMoney(tk, x);
  const plan = mode === "plan";
  const tot = tokenTotals(tk, mode);
  const fullName = projectFullName(data.projects, pid);
  const show = (text: string) => {
    if (timer.current !== null) window.clearTimeout(timer.current);
    setMsg(text);
    timer.current = window.setTimeout(() => setMsg(null), MSG_MS);
  };
  const intoExpenses = () => {
    const r = tokensIntoExpenses(project, tk, mode);
    onSave(pid, { expenses: r.expenses });
    show(t("tok.into_expenses", { v0: t(r.updated ? "common.updated" : "common.added"), v1: r.entry.name, v2: m(r.amount) }));
  };
  const costText = (r: TokenRow) =>
    plan && maxTries(r) !== r.tries ? `${m(rowCost(tk, r, r.tries))}–${m(rowCost(tk, r, maxTries(r)))}` : m(rowCost(tk, r, r.tries));

  return (
    <section className="qm-money-panel qm-tok" data-token-calc data-tok-mode={mode}>
      <div className="qm-money-panel__head">
        <h3>{t("cmd.open_tokencalc.label")}</h3>
        <ModeSwitch<TokenMode> modes={MODES} mode={mode} setMode={setMode} marker="data-tok-mode-tab" />
      </div>
      <div className="qm-money-settings">
        <label>
          <span>{t("tok.price_per")}</span>
          <select className="qm-input" value={tk.unit} data-tok-unit onChange={(e) => save({ unit: Number(e.target.value) })}>
            {UNITS.map(([u, key]) => (
              <option key={u} value={u}>
                {t(key)}
              </option>
            ))}
          </select>
        </label>
        <label>
          <span>{t("tok.price")}</span>
          <input className="qm-input" type="number" step={0.01} placeholder="0" data-tok-price value={tk.price === 0 ? "" : tk.price} onChange={(e) => save({ price: numberOrZero(e.target.value) })} />
        </label>
        <label>
          <span>{t("est.currency")}</span>
          <select className="qm-input" value={tk.currency} onChange={(e) => save({ currency: e.target.value })}>
            {["₽", "$", "€"].map((c) => (
              <option key={c}>{c}</option>
            ))}
          </select>
        </label>
      </div>
      <p className="qm-money-note">{t("tok.price.tip")}</p>
      <div className={plan ? "qm-tok-head qm-tok-grid" : "qm-tok-head qm-tok-grid qm-tok-grid--fact"}>
        <span>{t("tok.shot_scene")}</span>
        <span>{plan ? t("tok.attempts_range") : t("tok.attempts_lc")}</span>
        <span>{t("time.sec")}</span>
        <span>{t("tok.tokens")}</span>
        <span>{t("tok.price_lc")}</span>
        <span>{t("est.cost_lc")}</span>
        <span />
      </div>
      {tk.rows.length === 0 && <p className="qm-money-empty">{t("tok.empty")}</p>}
      {tk.rows.map((r) => (
        <div key={r.id} className="qm-tok-row" data-tok-row={r.id}>
          <div className={plan ? "qm-tok-grid" : "qm-tok-grid qm-tok-grid--fact"}>
            <input className="qm-input" value={r.name} onChange={(e) => editRow(r.id, { name: e.target.value })} />
            <span className="qm-tok-tries">
              <NumberField value={r.tries} min={0} onCommit={(v) => editRow(r.id, { tries: v })} />
              {plan && <NumberField value={maxTries(r)} min={0} onCommit={(v) => editRow(r.id, { triesMax: v })} />}
            </span>
            <input className="qm-input" type="number" min={0} placeholder="—" title={t("tok.duration.tip")} value={r.sec ?? ""} onChange={(e) => editRow(r.id, { sec: numberOrNull(e.target.value) })} />
            <NumberField value={r.tokens} min={0} onCommit={(v) => editRow(r.id, { tokens: v })} />
            <input
              className="qm-input"
              type="number"
              step={0.01}
              placeholder={String(tk.price)}
              title={t("tok.own_price.tip")}
              value={r.price ?? ""}
              onChange={(e) => editRow(r.id, { price: numberOrNull(e.target.value) })}
            />
            <span className="qm-est-amount" data-tok-cost>
              {costText(r)}
            </span>
            <button type="button" className="qm-icon-btn" onClick={() => save({ rows: tk.rows.filter((x) => x.id !== r.id) })}>
              ✕
            </button>
          </div>
          <input className="qm-input qm-est-comment" placeholder={t("comment.ph")} value={r.note} onChange={(e) => editRow(r.id, { note: e.target.value })} />
        </div>
      ))}
      <div className="qm-tok-samples">
        <div className="qm-money-line">
          <span className="qm-money-grow qm-money-note">{t("tok.scale.tip")}</span>
          <button type="button" className="qm-btn" data-tok-sample-add onClick={() => save({ samples: [...tk.samples, newSample()] })}>
            {t("tok.add_example")}
          </button>
        </div>
        {tk.samples.map((s) => (
          <div key={s.id} className="qm-money-line" data-tok-sample={s.id}>
            <input className="qm-input qm-money-grow" value={s.name} onChange={(e) => editSample(s.id, { name: e.target.value })} />
            <input className="qm-input qm-tok-small" type="number" placeholder={t("time.sec")} value={s.sec} onChange={(e) => editSample(s.id, { sec: numberOrZero(e.target.value) })} />
            <input className="qm-input qm-tok-small" type="number" placeholder={t("tok.tokens")} value={s.tokens} onChange={(e) => editSample(s.id, { tokens: numberOrZero(e.target.value) })} />
            <span className="qm-est-amount">{m(sampleCost(tk, s))}</span>
            <button type="button" className="qm-icon-btn" onClick={() => save({ samples: tk.samples.filter((x) => x.id !== s.id) })}>
              ✕
            </button>
          </div>
        ))}
      </div>
      <div className="qm-money-line">
        <button type="button" className="qm-btn" data-tok-add onClick={() => save({ rows: [...tk.rows, newTokenRow(tk.rows.length + 1)] })}>
          {t("tok.add_row")}
        </button>
        <button
          type="button"
          className="qm-btn"
          data-tok-from-tasks
          onClick={() => {
            const more = rowsFromTasks(data, pid);
            if (more.length > 0) save({ rows: [...tk.rows, ...more] });
          }}
        >
          {t("tok.from_tasks")}
        </button>
        <span className="qm-money-grow" />
        <span className="qm-tok-total" data-tok-total>
          {tokenCount(tot.U)} {t("tok.tokens")} · <b>{plan && m(tot.B) !== m(tot.O) ? `${m(tot.B)} — ${m(tot.O)}` : m(tot.B)}</b>
        </span>
      </div>
      {msg && (
        <div className="qm-money-msg qm-money-msg--ok" data-tok-msg>
          {msg}
        </div>
      )}
      {copyState && <CopyBox state={copyState} />}
      {preview && <PreviewBox doc={preview} heading={t("tok.title")} frameTitle="tok" onClose={() => setPreview(null)} />}
      <div className="qm-money-actions">
        <button type="button" className="qm-btn" data-tok-expenses onClick={intoExpenses}>
          {t("tok.to_expenses")}
        </button>
        <button type="button" className="qm-btn" data-tok-copy onClick={() => copy(tokenText(tk, mode, fullName), 1500, t("common.copied_dot"), t("common.clip_manual2"))}>
          {t("common.copy")}
        </button>
        <button type="button" className="qm-btn qm-btn--accent" data-tok-pretty onClick={() => setPreview({ html: tokenDocument(tk, mode, fullName) })}>
          {t("tok.pretty")}
        </button>
      </div>
      <p className="qm-money-note">{t(plan ? "tok.forecast.note" : "tok.actual.note")}</p>
    </section>
  );
}
