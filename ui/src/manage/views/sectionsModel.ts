// Sections: every multi-day task without a repeat rule, open ones by start,
// finished ones latest first.
import type { Rec } from "../../core/model/types";
import { daysBetween } from "../../core/days";
import { plural, t } from "../../core/texts";
import { projectWithChildren } from "../../core/model/projectTree";

export const isSection = (x: Rec): boolean => typeof x.endDate === "string" && x.endDate !== "" && !x.repeat;

export function sections(tasks: readonly Rec[], projects: readonly Rec[], filter: string | null): { open: Rec[]; done: Rec[] } {
  const chain = filter ? new Set(projectWithChildren(projects, filter)) : null;
  const list = tasks.filter((x) => isSection(x) && (!chain || chain.has(String(x.projectId ?? ""))));
  const key = (v: unknown) => (typeof v === "string" ? v : "");
  return {
    open: list.filter((x) => x.done !== true).sort((a, b) => key(a.date).localeCompare(key(b.date))),
    done: list.filter((x) => x.done === true).sort((a, b) => key(b.doneAt).localeCompare(key(a.doneAt))),
  };
}

/** Whole days from start to end, both counted. */
export const sectionDays = (x: Rec): number =>
  typeof x.date === "string" && typeof x.endDate === "string" && x.date ? daysBetween(x.date, x.endDate) + 1 : 1;

export function tabCountText(n: number): string {
  return `${n} ${plural(n, t("count.tab.one"), t("count.tab.few"), t("count.tab.many"))}`;
}
