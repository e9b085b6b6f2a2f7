// The forecast: stages with a range of hours each, turned into a range of
// money with the project's rate, discount, tax, reserve and token expenses.
import { dayMonthText, todayKey } from "../../core/days";
import { isRec, type Rec } from "../../core/model/types";
import { uid } from "../../core/model/uid";
import { t } from "../../core/texts";
import { finite, phaseOf, stageGroups, stageLabel, withTax, type MoneySettings, type Phase } from "./moneyModel";
import { reservePct } from "./estimateModel";

export interface ForecastRow {
  id: string;
  name: string;
  hMin: number;
  hMax: number | null;
  note: string;
  phase: Phase | null;
}

export function forecastRows(project: Rec): ForecastRow[] {
  const fc = isRec(project.forecast) ? project.forecast : {};
  const rows = Array.isArray(fc.rows) ? fc.rows.filter(isRec) : [];
  return rows.map((r) => ({
    id: String(r.id ?? ""),
    name: typeof r.name === "string" ? r.name : "",
    hMin: finite(r.hMin),
    hMax: typeof r.hMax === "number" && Number.isFinite(r.hMax) ? r.hMax : null,
    note: typeof r.note === "string" ? r.note : "",
    phase: phaseOf(r.phase),
  }));
}

/** The forecast's own expenses: read and summed, edited nowhere here. */
export function forecastOwnExpenses(project: Rec): { name: string; amount: number }[] {
  const fc = isRec(project.forecast) ? project.forecast : {};
  const list = Array.isArray(fc.expenses) ? fc.expenses.filter(isRec) : [];
  return list.map((e) => ({ name: typeof e.name === "string" ? e.name : "", amount: finite(e.amount) }));
}

/** The project patch that stores these rows, the forecast's other keys kept. */
export const forecastPatch = (project: Rec, rows: readonly ForecastRow[]): Rec => ({
  forecast: { ...(isRec(project.forecast) ? project.forecast : {}), rows },
});

export const upperHours = (r: ForecastRow): number => (r.hMax ? r.hMax : r.hMin);

export const newStage = (): ForecastRow => ({ id: uid(), name: t("kind.task"), hMin: 8, hMax: 10, note: "", phase: null });

const PIPELINE: readonly [string, number, number, Phase][] = [
  ["fc.stage.art", 6, 8, "pre"],
  ["fc.stage.script", 8, 10, "pre"],
  ["proj.folder.generated", 12, 18, "prod"],
  ["fc.stage.edit", 8, 10, "prod"],
  ["status.changes", 4, 8, "post"],
];
export const pipelineRows = (): ForecastRow[] => PIPELINE.map(([key, hMin, hMax, phase]) => ({ id: uid(), name: t(key), hMin, hMax, note: "", phase }));

export interface ForecastSums {
  Hmin: number;
  Hmax: number;
  Wmin: number;
  Wmax: number;
  G: number;
  F: number;
  X: number;
  Rmin: number;
  Rmax: number;
  RAmin: number;
  RAmax: number;
  Tmin: number;
  Tmax: number;
}

export function forecastSums(rows: readonly ForecastRow[], m: MoneySettings, own: readonly { amount: number }[]): ForecastSums {
  const Hmin = rows.reduce((s, r) => s + r.hMin, 0);
  const Hmax = rows.reduce((s, r) => s + upperHours(r), 0);
  const k = m.rate * (1 - m.discount / 100);
  const G = m.expenses.filter((e) => e.src === "tokens").reduce((s, e) => s + e.amount, 0);
  const F = own.reduce((s, e) => s + e.amount, 0);
  const X = withTax(G + F, m.tax);
  const pct = m.revisionsMode === "pct";
  const Rmin = pct ? (Hmin * m.revisionsValue) / 100 : m.revisionsValue;
  const Rmax = pct ? (Hmax * m.revisionsValue) / 100 : m.revisionsValue;
  const Wmin = Hmin * k;
  const Wmax = Hmax * k;
  return { Hmin, Hmax, Wmin, Wmax, G, F, X, Rmin, Rmax, RAmin: Rmin * k, RAmax: Rmax * k, Tmin: Wmin + X + Rmin * k, Tmax: Wmax + X + Rmax * k };
}

/** Hours written plainly with a decimal point, to a tenth. */
export const plainHours = (x: number): string => String(Math.round(x * 10) / 10);

export function reserveHoursText(s: ForecastSums): string {
  return plainHours(s.Rmin) === plainHours(s.Rmax)
    ? t("est.h_n", { v0: plainHours(s.Rmin) })
    : t("est.hours_range", { v0: plainHours(s.Rmin), v1: plainHours(s.Rmax) });
}

export interface ForecastInput {
  fullName: string;
  rows: readonly ForecastRow[];
  money: MoneySettings;
  own: readonly { name: string; amount: number }[];
  fmt(amount: number): string;
}

export const forecastGroups = (rows: readonly ForecastRow[]) => stageGroups(rows, (r) => r.phase);

export function forecastText({ fullName, rows, money, own, fmt }: ForecastInput): string {
  const s = forecastSums(rows, money, own);
  const r = money.rate;
  const groups = forecastGroups(rows);
  const lines = [t("fc.titled", { v0: fullName }), dayMonthText(todayKey()), ""];
  for (const g of groups) {
    if (groups.length > 1) lines.push(`— ${stageLabel(g.phase)} —`);
    for (const row of g.rows) {
      const cost = r > 0 ? ` · ${fmt(row.hMin * r)}–${fmt(upperHours(row) * r)}` : "";
      const note = row.note ? ` (${row.note})` : "";
      lines.push(t("fc.row_line", { v0: row.name, v1: plainHours(row.hMin), v2: plainHours(upperHours(row)), v3: cost, v4: note }));
    }
  }
  lines.push("", t("fc.scope_is", { v0: plainHours(s.Hmin), v1: plainHours(s.Hmax) }));
  if (r > 0) lines.push(t("est.rate_is", { v0: fmt(r) }), t("fc.work_is", { v0: fmt(s.Wmin), v1: fmt(s.Wmax) }));
  if (s.G > 0) lines.push(t("fc.gen_forecast", { v0: fmt(s.G) }));
  for (const e of own) lines.push(`${e.name}: ${fmt(e.amount)}`);
  if (s.Rmax > 0) {
    const amounts = r > 0 ? ` · ${fmt(s.RAmin)} — ${fmt(s.RAmax)}` : "";
    lines.push("", t("fc.reserve_line", { v0: reservePct(money, ", "), v1: reserveHoursText(s), v2: amounts }), t("fc.reserve.note"));
  }
  lines.push("", t("fc.total_line", { v0: fmt(s.Tmin), v1: fmt(s.Tmax) }), "", t("fc.note"));
  return lines.join("\n");
}
