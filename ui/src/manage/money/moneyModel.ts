// The money side of a project as the estimate, the forecast and the token
// calculator read it: the settings with their bounds, the money format and
// the production stages they share. Pure.
import { isRec, type Rec } from "../../core/model/types";
import { locale, t } from "../../core/texts";

export type Phase = "pre" | "prod" | "post";
export const STAGES: readonly (Phase | null)[] = ["pre", "prod", "post", null];
const STAGE_LABEL: Record<string, string> = { pre: "est.preprod", prod: "est.prod", post: "est.postprod", none: "est.no_stage" };
export const stageLabel = (phase: Phase | null): string => t(STAGE_LABEL[phase ?? "none"]!);
export const phaseOf = (v: unknown): Phase | null => (v === "pre" || v === "prod" || v === "post" ? v : null);

export interface Expense {
  id: string;
  name: string;
  amount: number;
  src?: string;
}

export interface MoneySettings {
  /** 0 when there is no rate. */
  rate: number;
  currency: string;
  discount: number;
  tax: number;
  expenses: Expense[];
  revisionsMode: "pct" | "hours";
  revisionsValue: number;
}

export const finite = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));
export const TAX_MAX = 60;

export function expensesOf(project: Rec): Expense[] {
  const list = Array.isArray(project.expenses) ? project.expenses.filter(isRec) : [];
  return list.map((e) => ({
    id: String(e.id ?? ""),
    name: typeof e.name === "string" ? e.name : "",
    amount: finite(e.amount),
    ...(e.src === "tokens" ? { src: "tokens" } : {}),
  }));
}

/** A stored tax is read within the bounds its field keeps: 100 % would divide by zero. */
export function moneySettings(project: Rec): MoneySettings {
  const rate = finite(project.rate);
  return {
    rate: rate > 0 ? rate : 0,
    currency: typeof project.currency === "string" && project.currency !== "" ? project.currency : "₽",
    discount: clamp(finite(project.discount), 0, 100),
    tax: clamp(finite(project.tax), 0, TAX_MAX),
    expenses: expensesOf(project),
    revisionsMode: project.revisionsMode === "hours" ? "hours" : "pct",
    revisionsValue: Math.max(0, finite(project.revisionsValue)),
  };
}

/** The gross-up of expenses so that the tax on them leaves them whole. */
export const withTax = (amount: number, tax: number): number => (tax > 0 ? amount / (1 - tax / 100) : amount);

const wholeFormats = new Map<string, Intl.NumberFormat>();
/** "12 500 ₽": whole units, the language's digit grouping, a blank and the sign. */
export function moneyText(amount: number, currency: string): string {
  const loc = locale();
  let f = wholeFormats.get(loc);
  if (!f) wholeFormats.set(loc, (f = new Intl.NumberFormat(loc, { maximumFractionDigits: 0 })));
  const whole = Math.round(amount);
  return `${f.format(whole === 0 ? 0 : whole)} ${currency}`;
}

/** Rows grouped by stage in the stage order; empty groups dropped. */
export function stageGroups<T>(rows: readonly T[], phase: (row: T) => Phase | null): { phase: Phase | null; rows: T[] }[] {
  return STAGES.map((p) => ({ phase: p, rows: rows.filter((r) => phase(r) === p) })).filter((g) => g.rows.length > 0);
}

/** The order after a drag inside one group: the places held by that group's rows are refilled in its new order. */
export function refillGroup(order: readonly string[], groupIds: ReadonlySet<string>, groupOrder: readonly string[]): string[] {
  let k = 0;
  return order.map((id) => (groupIds.has(id) ? groupOrder[k++]! : id));
}

/** Moves one id before another inside a list (to the end without a target). */
export function moveBefore(list: readonly string[], id: string, beforeId: string | null): string[] {
  const rest = list.filter((x) => x !== id);
  const at = beforeId === null ? rest.length : rest.indexOf(beforeId);
  rest.splice(at < 0 ? rest.length : at, 0, id);
  return rest;
}
