// What the task peek lists: the links of a task in the project tree and the
// canvases, notes and compositions that belong to it.
import { pageText, pageTitle } from "../../core/pages";
import type { PageRecord, Rec } from "../../core/model/types";
import { plural, t } from "../../core/texts";

export interface PeekLink {
  id: string;
  title: string;
  done: boolean;
  dir: "in" | "out";
}

/** The task's inputs (its deps) and then its outputs (tasks that name it). */
export function peekLinks(task: Rec, tasks: readonly Rec[]): PeekLink[] {
  const deps = Array.isArray(task.deps) ? task.deps.filter((d): d is string => typeof d === "string") : [];
  const link = (x: Rec, dir: "in" | "out"): PeekLink => ({ id: String(x.id), title: String(x.title ?? ""), done: x.done === true, dir });
  const inputs = deps.flatMap((id) => tasks.filter((x) => x.id === id).map((x) => link(x, "in")));
  const outputs = tasks.filter((x) => Array.isArray(x.deps) && x.deps.includes(task.id)).map((x) => link(x, "out"));
  return [...inputs, ...outputs];
}

const grouped = new Intl.NumberFormat("ru-RU");

/** "1 234 слова": the words of a page's text, grouped the Russian way. */
export function wordsText(n: number): string {
  return `${grouped.format(n)} ${plural(n, t("peek.word1"), t("peek.word2"), t("peek.word5"))}`;
}

export const wordCount = (page: PageRecord): number => pageText(page).split(/\s+/).filter(Boolean).length;

export interface PeekRelated {
  kind: "canvas" | "page" | "edit";
  id: string;
  title: string;
  sub: string;
}

const tabsOf = (task: Rec, type: string): Rec[] => (Array.isArray(task.tabs) ? (task.tabs as Rec[]).filter((x) => x?.type === type) : []);

export function peekRelated(task: Rec, pages: readonly PageRecord[]): PeekRelated[] {
  const canvases = tabsOf(task, "canvas").map((tab) => ({
    kind: "canvas" as const,
    id: String(tab.id),
    title: t("peek.canvas_named", { v0: String(tab.name ?? "") }),
    sub: t("area.canvas"),
  }));
  const notes = pages
    .filter((p) => p.ownerKind === "task" && p.ownerId === task.id && !p.parentId)
    .map((p) => {
      const n = wordCount(p);
      return { kind: "page" as const, id: p.id, title: pageTitle(p), sub: n > 0 ? `${t("kind.note")} · ${wordsText(n)}` : t("kind.note") };
    });
  const edits = tabsOf(task, "edit").map((tab) => ({ kind: "edit" as const, id: String(tab.id), title: String(tab.name ?? ""), sub: t("peek.comp") }));
  return [...canvases, ...notes, ...edits];
}
