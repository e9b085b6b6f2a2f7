// The token calculator: attempts × tokens × price per unit for each shot,
// its totals, its move into the project's expenses and its copied text.
import type { KestrixDocument, Rec } from "../../core/model/types";
import { isRec } from "../../core/model/types";
import { uid } from "../../core/model/uid";
import { locale, t } from "../../core/texts";
import { projectWithChildren } from "../../core/model/projectTree";
import { expensesOf, finite, type Expense } from "./moneyModel";

export type TokenMode = "plan" | "fact";
export interface TokenRow {
  id: string;
  name: string;
  tries: number;
  triesMax?: number;
  tokens: number;
  price: number | null;
  sec: number | null;
  note: string;
}
export interface TokenSample {
  id: string;
  name: string;
  tokens: number;
  sec: number;
}
export interface Tokens {
  price: number;
  unit: number;
  currency: string;
  rows: TokenRow[];
  samples: TokenSample[];
}

const numOrNull = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

export function tokensOf(project: Rec): Tokens {
  const r = isRec(project.tokens) ? project.tokens : {};
  const unit = r.unit === 1 || r.unit === 1_000_000 ? r.unit : 1000;
  const rows = (Array.isArray(r.rows) ? r.rows.filter(isRec) : []).map((x) => ({
    id: String(x.id ?? ""),
    name: typeof x.name === "string" ? x.name : "",
    tries: finite(x.tries),
    ...(numOrNull(x.triesMax) !== null ? { triesMax: finite(x.triesMax) } : {}),
    tokens: finite(x.tokens),
    price: numOrNull(x.price),
    sec: numOrNull(x.sec),
    note: typeof x.note === "string" ? x.note : "",
  }));
  const samples = (Array.isArray(r.samples) ? r.samples.filter(isRec) : []).map((x) => ({
    id: String(x.id ?? ""),
    name: typeof x.name === "string" ? x.name : "",
    tokens: finite(x.tokens),
    sec: finite(x.sec),
  }));
  return { price: finite(r.price), unit, currency: r.currency === "$" || r.currency === "€" ? r.currency : "₽", rows, samples };
}

export const maxTries = (row: TokenRow): number => (row.triesMax ? row.triesMax : row.tries);
export const triesFor = (row: TokenRow, mode: TokenMode): number => (mode === "plan" ? maxTries(row) : row.tries);
export const rowCost = (tk: Tokens, row: TokenRow, n: number): number => (row.tokens * n * (row.price ?? tk.price)) / tk.unit;
export const sampleCost = (tk: Tokens, s: TokenSample): number => (s.tokens * tk.price) / tk.unit;

export function tokenTotals(tk: Tokens, mode: TokenMode): { B: number; O: number; U: number; A: number } {
  const B = tk.rows.reduce((s, r) => s + rowCost(tk, r, r.tries), 0);
  const O = tk.rows.reduce((s, r) => s + rowCost(tk, r, triesFor(r, mode)), 0);
  const U = tk.rows.reduce((s, r) => s + r.tokens * triesFor(r, mode), 0);
  return { B, O, U, A: mode === "plan" ? (B + O) / 2 : B };
}

const grouped = new Map<string, Intl.NumberFormat>();
const fmtWith = (digits: number, x: number): string => {
  const key = `${locale()}|${digits}`;
  let f = grouped.get(key);
  if (!f) grouped.set(key, (f = new Intl.NumberFormat(locale(), { maximumFractionDigits: digits })));
  return f.format(x);
};
/** "1 234,5 ₽": to a hundredth, grouped, the calculator's own currency. */
export const tokenMoney = (tk: Tokens, x: number): string => `${fmtWith(2, Math.round(x * 100) / 100)} ${tk.currency}`;
export const tokenCount = (x: number): string => fmtWith(0, Math.round(x));

export const newTokenRow = (n: number): TokenRow => ({ id: uid(), name: t("tok.shot_n", { v0: n }), tries: 3, triesMax: 5, tokens: 200, price: null, sec: null, note: "" });
export const newSample = (): TokenSample => ({ id: uid(), name: t("tok.shot.default"), tokens: 200, sec: 5 });

/** One row per open task of the project and its direct sub-projects, the first 20. */
export function rowsFromTasks(doc: KestrixDocument, pid: string): TokenRow[] {
  const scope = new Set(projectWithChildren(doc.projects, pid));
  return doc.tasks
    .filter((x) => x.done !== true && scope.has(String(x.projectId ?? "")))
    .slice(0, 20)
    .map((x) => ({ id: uid(), name: String(x.title ?? ""), tries: 3, triesMax: 5, tokens: 200, price: null, sec: null, note: "" }));
}

/** The expenses with the one "tokens" entry replaced at the end, and whether one was there. */
export function tokensIntoExpenses(project: Rec, tk: Tokens, mode: TokenMode): { expenses: Expense[]; updated: boolean; entry: Expense; amount: number } {
  const all = expensesOf(project);
  const raw = Array.isArray(project.expenses) ? project.expenses.filter(isRec) : [];
  const amount = tokenTotals(tk, mode).A;
  const entry: Expense = { id: uid(), src: "tokens", name: t(mode === "plan" ? "tok.gen_forecast" : "tok.gen_actual"), amount: Math.round(amount) };
  const kept = raw.filter((e) => e.src !== "tokens") as unknown as Expense[];
  return { expenses: [...kept, entry], updated: all.some((e) => e.src === "tokens"), entry, amount };
}

export function tokenText(tk: Tokens, mode: TokenMode, fullName: string): string {
  const m = (x: number) => tokenMoney(tk, x);
  const plan = mode === "plan";
  const lines = [t("tok.titled", { v0: fullName }), plan ? t("est.forecast") : t("tok.actual"), ""];
  for (const r of tk.rows) {
    const sec = r.sec !== null ? t("tok.sec_prefix", { v0: r.sec }) : "";
    const note = r.note ? ` (${r.note})` : "";
    lines.push(
      plan
        ? t("tok.row_range", { v0: r.name, v1: sec, v2: r.tries, v3: maxTries(r), v4: r.tokens, v5: m(rowCost(tk, r, r.tries)), v6: m(rowCost(tk, r, maxTries(r))), v7: note })
        : t("tok.row_exact", { v0: r.name, v1: sec, v2: r.tries, v3: r.tokens, v4: m(rowCost(tk, r, r.tries)), v5: note }),
    );
  }
  const tot = tokenTotals(tk, mode);
  lines.push("", plan ? t("tok.total_range", { v0: m(tot.B), v1: m(tot.O) }) : t("tok.total", { v0: m(tot.B) }));
  if (tk.samples.length > 0) {
    lines.push("", t("tok.for_scale"));
    for (const s of tk.samples)
      lines.push(t("tok.scale_row", { v0: s.name, v1: s.sec ? t("tok.sec_paren", { v0: s.sec }) : "", v2: s.tokens, v3: m(sampleCost(tk, s)) }));
  }
  if (plan) lines.push("", t("tok.revision.note"));
  return lines.join("\n");
}
