// The words of the statistics page: its number format, period labels,
// headline cards and the over-day list.
import { dayMonthText, monthName } from "../../core/days";
import { plural, t } from "../../core/texts";
import { round1, type PeriodKind, type Stats, periodEnd } from "./statsModel";

/** "7,5", "8": a tenth at most, the language's decimal sign, no grouping. */
export const statsNum = (x: number): string => String(round1(x)).replace(".", t("stats.dec_sep"));

const ROMAN = ["I", "II", "III", "IV"];
const dayOf = (key: string) => Number(key.slice(8, 10));
const monthOf = (key: string) => Number(key.slice(5, 7));

export function periodLabel(kind: PeriodKind, start: string): string {
  const year = start.slice(0, 4);
  if (kind === "month") return `${monthName(monthOf(start))} ${year}`;
  if (kind === "quarter") return t("stats.quarter_n", { v0: ROMAN[Math.floor((monthOf(start) - 1) / 3)], v1: year });
  const end = periodEnd("week", start);
  const left = monthOf(start) === monthOf(end) ? String(dayOf(start)) : dayMonthText(start);
  return `${left} — ${dayMonthText(end)}`;
}

/** "3, 5 и 9 марта", "не было", with "…" past the fourth. */
export function overDaysText(days: readonly string[]): string {
  if (days.length === 0) return t("stats.over_none");
  const shown = days.slice(0, 4);
  const oneMonth = shown.every((d) => d.slice(0, 7) === shown[0]!.slice(0, 7));
  const parts = shown.map((d, i) => (oneMonth && i < shown.length - 1 ? String(dayOf(d)) : dayMonthText(d)));
  const last = parts.pop()!;
  const head = parts.length > 0 ? `${parts.join(", ")}${t("stats.and")}${last}` : last;
  return days.length > 4 ? `${head}…` : head;
}

export type KpiTone = "muted" | "danger" | "success";
export interface Kpi {
  id: string;
  label: string;
  value: string;
  note: string;
  tone: KpiTone;
}

export function headlineCards(s: Stats, kind: PeriodKind): Kpi[] {
  const pct = s.planH > 0 ? Math.round((s.factH / s.planH) * 100) : null;
  const diff = s.done - s.donePrev;
  const days = t("stats.kpi.days", { v0: s.dayCount, v1: plural(s.dayCount, t("stats.day1"), t("stats.day2"), t("stats.day5")) });
  return [
    { id: "plan", label: t("stats.kpi.plan"), value: statsNum(s.planH), note: days, tone: "muted" },
    {
      id: "fact",
      label: t("stats.kpi.fact"),
      value: statsNum(s.factH),
      note: pct === null ? t("stats.kpi.no_plan") : t("stats.kpi.pct", { v0: pct }),
      tone: pct === null ? "muted" : pct > 100 ? "danger" : "success",
    },
    {
      id: "done",
      label: t("stats.kpi.done"),
      value: String(s.done),
      note: t("stats.kpi.vs", { v0: diff > 0 ? `+${diff}` : String(diff), v1: t(`stats.prev.${kind}`) }),
      tone: diff > 0 ? "success" : "muted",
    },
    { id: "over", label: t("stats.kpi.over"), value: String(s.overDays.length), note: overDaysText(s.overDays), tone: s.overDays.length > 0 ? "danger" : "muted" },
  ];
}
