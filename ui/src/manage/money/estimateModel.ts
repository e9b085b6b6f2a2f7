// The estimate: rows from the logged time of a project's tasks, the money
// arithmetic over them, the scaling of a row's hours and the copied text.
import { dayMonthText } from "../../core/days";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { plural, t } from "../../core/texts";
import { projectFullName, projectWithChildren } from "../../core/model/projectTree";
import { formatLoggedHours, logEntries, type LogEntry } from "../window/timeLog";
import { phaseOf, stageGroups, stageLabel, withTax, type MoneySettings, type Phase } from "./moneyModel";

export type EstimateMode = "client" | "actual";

export interface EstimateRow {
  id: string;
  title: string;
  sub: string | null;
  real: number;
  cli: number;
  skipped: number;
  log: LogEntry[];
  off: boolean;
  note: string;
  phase: Phase | null;
}

const billed = (e: LogEntry) => e.bill !== false;
export const clientHours = (e: LogEntry): number => e.ch ?? e.h;

export function estimateRow(task: Rec, sub: string | null): EstimateRow {
  const log = logEntries(task);
  const real = log.reduce((s, e) => s + e.h, 0);
  const billedReal = log.filter(billed).reduce((s, e) => s + e.h, 0);
  return {
    id: String(task.id),
    title: String(task.title ?? ""),
    sub,
    real,
    cli: log.filter(billed).reduce((s, e) => s + clientHours(e), 0),
    skipped: real - billedReal,
    log,
    off: task.billOff === true,
    note: typeof task.billNote === "string" ? task.billNote : "",
    phase: phaseOf(task.billPhase),
  };
}

/** Rows of the project and its direct sub-projects, in the stored order, then by sub-project and client hours. */
export function estimateRows(doc: KestrixDocument, pid: string): EstimateRow[] {
  const scope = new Set(projectWithChildren(doc.projects, pid));
  const subName = new Map(doc.projects.filter((p) => p.id !== pid && scope.has(String(p.id))).map((p) => [String(p.id), String(p.name ?? "")]));
  const project = doc.projects.find((p) => p.id === pid);
  const order = Array.isArray(project?.estimateOrder) ? project.estimateOrder.map(String) : [];
  const place = new Map(order.map((id, i) => [id, i]));
  const rows = doc.tasks
    .filter((x) => scope.has(String(x.projectId ?? "")) && Array.isArray(x.log) && x.log.length > 0)
    .map((x) => estimateRow(x, subName.get(String(x.projectId)) ?? null));
  const pos = (r: EstimateRow) => place.get(r.id) ?? Number.POSITIVE_INFINITY;
  return rows.sort((a, b) => {
    const p = pos(a) - pos(b);
    if (p !== 0 && !Number.isNaN(p)) return p;
    if ((a.sub ?? "") !== (b.sub ?? "")) return (a.sub ?? "") < (b.sub ?? "") ? -1 : 1;
    return b.cli - a.cli;
  });
}

export const rowGroups = (rows: readonly EstimateRow[]) => stageGroups(rows, (r) => r.phase);
export const shownHours = (row: EstimateRow, mode: EstimateMode): number => (mode === "client" ? row.cli : row.real);

export interface EstimateSums {
  H: number;
  realAll: number;
  W: number;
  Wd: number;
  E: number;
  Et: number;
  Rh: number;
  Ra: number;
  P: number;
  T: number;
  N: number;
  profit: number;
  effective: number;
}

/** The money of the estimate; rows left out of it count in neither mode's hours. */
export function estimateSums(rows: readonly EstimateRow[], mode: EstimateMode, m: MoneySettings): EstimateSums {
  const counted = rows.filter((r) => !r.off);
  const H = counted.reduce((s, r) => s + shownHours(r, mode), 0);
  const realAll = rows.reduce((s, r) => s + r.real, 0);
  const W = H * m.rate;
  const Wd = W * (1 - m.discount / 100);
  const E = m.expenses.reduce((s, e) => s + e.amount, 0);
  const Et = withTax(E, m.tax);
  const Rh = m.revisionsMode === "pct" ? (H * m.revisionsValue) / 100 : m.revisionsValue;
  const Ra = m.rate > 0 ? Rh * m.rate : 0;
  const P = Wd + Et + Ra;
  const T = (P * m.tax) / 100;
  const N = P - T;
  const profit = N - E;
  return { H, realAll, W, Wd, E, Et, Rh, Ra, P, T, N, profit, effective: (profit - Ra) / Math.max(0.1, realAll) };
}

const hundredths = (x: number) => Math.round(x * 100) / 100;

/** The log after typing new hours on a row, or null when the text changes nothing. */
export function scaledLog(row: EstimateRow, mode: EstimateMode, typed: string): LogEntry[] | null {
  const next = Number(typed.trim().replace(",", "."));
  const shown = shownHours(row, mode);
  if (typed.trim() === "" || !Number.isFinite(next) || next <= 0 || Math.abs(next - shown) < 0.01) return null;
  const factor = next / (shown === 0 ? 1 : shown);
  const log =
    mode === "actual"
      ? row.log.map((e) => ({ ...e, h: hundredths(e.h * factor) }))
      : row.log.map((e) => (billed(e) ? { ...e, ch: hundredths(clientHours(e) * factor) } : e));
  // Entries of 0 hours stay 0 whatever the factor: such a row cannot be set by typing.
  const same = log.every((e, i) => e.h === row.log[i]!.h && clientHours(e) === clientHours(row.log[i]!));
  return same ? null : log;
}

/** Done tasks of the scope with no logged time. */
export function missedTasks(doc: KestrixDocument, pid: string): Rec[] {
  const scope = new Set(projectWithChildren(doc.projects, pid));
  return doc.tasks.filter((x) => scope.has(String(x.projectId ?? "")) && x.done === true && !(Array.isArray(x.log) && x.log.length > 0));
}

export const missedText = (n: number): string =>
  `${t("est.missed")} ${n} ${plural(n, t("count.task.one"), t("count.task.few"), t("count.task.many"))} ${t("est.missed.note")}`;

/** The reserve as written after "Правки": " 10%" in percent mode, else nothing. */
export const reservePct = (m: MoneySettings, lead: string): string => (m.revisionsMode === "pct" ? `${lead}${m.revisionsValue}%` : "");

export interface EstimateInput {
  doc: KestrixDocument;
  pid: string;
  rows: readonly EstimateRow[];
  mode: EstimateMode;
  money: MoneySettings;
  fmt(amount: number): string;
}

export function estimateText({ doc, pid, rows, mode, money, fmt }: EstimateInput): string {
  const s = estimateSums(rows, mode, money);
  const groups = rowGroups(rows.filter((r) => !r.off));
  const lines = [t("est.titled", { v0: projectFullName(doc.projects, pid) }), ""];
  for (const g of groups) {
    if (groups.length > 1) lines.push(`— ${stageLabel(g.phase)} —`);
    for (const r of g.rows) {
      const h = shownHours(r, mode);
      let line = r.title + (r.sub ? ` (${r.sub})` : "") + ` — ${formatLoggedHours(h)}`;
      if (money.rate > 0) line += ` · ${fmt(h * money.rate)}`;
      if (r.note) line += ` — ${r.note}`;
      lines.push(line);
      if (mode === "actual")
        for (const e of r.log)
          lines.push(`    ${dayMonthText(e.d)} · ${formatLoggedHours(e.h)}${e.note ? ` — ${e.note}` : ""}${billed(e) ? "" : t("est.not_billed_paren")}`);
    }
  }
  lines.push("", t("est.total_hours", { v0: formatLoggedHours(s.H) }));
  if (money.rate > 0) {
    lines.push(t("est.rate_is", { v0: fmt(money.rate) }), t("est.work_is", { v0: fmt(s.W) }));
    if (money.discount > 0) lines.push(t("est.discount_line", { v0: money.discount, v1: fmt(s.W - s.Wd) }));
    for (const e of money.expenses) lines.push(`${e.name}: ${fmt(e.amount)}`);
    if (s.Ra > 0) lines.push(t("est.revisions_line", { v0: formatLoggedHours(s.Rh), v1: fmt(s.Ra) }));
    lines.push(t("est.total_line", { v0: fmt(s.P) }));
  }
  return lines.join("\n");
}
