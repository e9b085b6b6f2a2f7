// The catalogue search shared by the palette and the manage area's quick
// palette: commands, projects, tasks, notes and pages, with trigger words
// for pomodoro, projects and full-text search.
import type { PageRecord, Rec } from "../../core/model/types";
import { t, translate } from "../../core/texts";
import { COMMANDS, commandLabel, commandNames, listWords, type CatalogueCommand } from "./catalogue";
import { scoreMatch } from "./score";

export type ItemKind = "view" | "panel" | "project" | "task" | "note" | "page" | "pomodoro" | "quick";

export interface SearchItem {
  kind: ItemKind;
  id: string;
  label: string;
  sub?: string;
  color?: string;
  text?: string;
}

export interface SearchDoc {
  tasks?: readonly Rec[];
  projects?: readonly Rec[];
  notes?: readonly Rec[];
  pages?: readonly PageRecord[];
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const idOf = (r: Rec): string => str(r.id);

export function commandItem(cmd: CatalogueCommand): SearchItem {
  return { kind: cmd.group, id: cmd.id, label: commandLabel(cmd.id), sub: t(cmd.group === "view" ? "cmd.group.go" : "cmd.group.open") };
}

/** Tab contents and page texts are searched without their markup. */
export const plainText = (s: string): string =>
  s.replace(/<[^>]*>/g, " ").replace(/\s+/g, " ").trim().toLowerCase();

type Mode = "pomodoro" | "project" | "find";

export function triggerOf(text: string): { mode: Mode; query: string } | null {
  const lower = text.toLowerCase().trimStart();
  const triggers: [Mode, string[]][] = [
    ["pomodoro", ["pomodoro", "timer", ...listWords("cmd.trig.pomodoro")]],
    ["project", ["project", "open project", ...listWords("cmd.trig.project")]],
    ["find", ["find", "search", ...listWords("cmd.trig.find")]],
  ];
  for (const [mode, words] of triggers) {
    for (const w of words) {
      if (lower.startsWith(w) && /^\s/.test(lower.slice(w.length))) return { mode, query: lower.slice(w.length).trim() };
    }
  }
  return null;
}

function ranked<T>(list: readonly T[], score: (x: T) => number): { x: T; s: number }[] {
  return list
    .map((x) => ({ x, s: score(x) }))
    .filter((r) => r.s > 0)
    .sort((a, b) => b.s - a.s);
}

const taskSub = (task: Rec): string => (task.done === true ? t("cmd.sub.done") : t("cmd.sub.open_task"));

function ownerTitle(doc: SearchDoc, page: PageRecord): string {
  if (!page.ownerKind) return t("common.no_project_lc");
  const list = page.ownerKind === "task" ? doc.tasks : page.ownerKind === "note" ? doc.notes : page.ownerKind === "project" ? doc.projects : undefined;
  const owner = list?.find((r) => idOf(r) === page.ownerId);
  const title = owner ? str(owner.title) || str(owner.name) : "";
  return title || t(`kind.${page.ownerKind}`);
}

function tabsText(r: Rec): string {
  const tabs = Array.isArray(r.tabs) ? r.tabs : [];
  return tabs.map((tab) => (typeof tab === "object" && tab !== null ? str((tab as Rec).content) : "")).join(" ");
}

/** Full-text search over tasks, notes and pages; at most 24. */
export function findEverywhere(query: string, doc: SearchDoc): SearchItem[] {
  const q = query.trim().toLowerCase();
  if (q === "") return [];
  const pages = doc.pages ?? [];
  const pagesOf = (kind: string, id: string): string =>
    pages.filter((p) => p.ownerKind === kind && p.ownerId === id).map((p) => `${p.title} ${p.content}`).join(" ");
  const holder = (kind: "task" | "note") => (r: Rec): boolean =>
    plainText(`${str(r.title)} ${tabsText(r)} ${pagesOf(kind, idOf(r))}`).includes(q);
  const out: SearchItem[] = [
    ...(doc.tasks ?? []).filter(holder("task")).map((r): SearchItem => ({ kind: "task", id: idOf(r), label: str(r.title), sub: taskSub(r) })),
    ...(doc.notes ?? []).filter(holder("note")).map((r): SearchItem => ({ kind: "note", id: idOf(r), label: str(r.title) })),
    ...pages
      .filter((p) => plainText(`${p.title} ${p.content}`).includes(q))
      .map((p): SearchItem => ({ kind: "page", id: p.id, label: p.title || t("common.untitled"), sub: translate("cmd.sub.page_of", { v0: ownerTitle(doc, p) }) })),
  ];
  return out.slice(0, 24);
}

export function searchCommands(text: string, doc: SearchDoc, history: readonly string[] = []): SearchItem[] {
  const trigger = triggerOf(text);
  if (trigger?.mode === "pomodoro") {
    if (trigger.query === "") return [];
    const open = (doc.tasks ?? []).filter((r) => r.done !== true);
    return ranked(open, (r) => scoreMatch(trigger.query, str(r.title)))
      .slice(0, 8)
      .map(({ x }) => ({ kind: "pomodoro", id: idOf(x), label: str(x.title), sub: t("cmd.sub.start_pomodoro") }));
  }
  if (trigger?.mode === "project") {
    return ranked(doc.projects ?? [], (r) => scoreMatch(trigger.query, str(r.name)))
      .slice(0, 8)
      .map(({ x }) => projectItem(x));
  }
  if (trigger?.mode === "find") return findEverywhere(trigger.query, doc);

  const q = text.trim().toLowerCase();
  if (q === "") {
    const known = history.map((id) => COMMANDS.find((c) => c.id === id)).filter((c): c is CatalogueCommand => c !== undefined);
    const rest = COMMANDS.filter((c) => !known.includes(c));
    return [...known, ...rest].slice(0, 10).map(commandItem);
  }

  const scored: { item: SearchItem; s: number }[] = [];
  for (const cmd of COMMANDS) {
    const at = history.indexOf(cmd.id);
    const best = Math.max(...commandNames(cmd).map((n) => scoreMatch(q, n)));
    if (best > 0) scored.push({ item: commandItem(cmd), s: best + (at >= 0 ? 10 - at : 0) });
  }
  const add = (list: readonly Rec[] | undefined, title: (r: Rec) => string, item: (r: Rec) => SearchItem): void => {
    for (const r of list ?? []) {
      const s = scoreMatch(q, title(r));
      if (s > 0) scored.push({ item: item(r), s });
    }
  };
  add(doc.projects, (r) => str(r.name), projectItem);
  add(doc.tasks, (r) => str(r.title), (r) => ({ kind: "task", id: idOf(r), label: str(r.title), sub: taskSub(r) }));
  add(doc.notes, (r) => str(r.title), (r) => ({ kind: "note", id: idOf(r), label: str(r.title) }));
  add(doc.pages as readonly Rec[] | undefined, (r) => str(r.title), (r) => ({ kind: "page", id: idOf(r), label: str(r.title), sub: t("cmd.sub.open_page") }));
  // Array sort is stable: equal scores keep commands, projects, tasks, notes, pages.
  return scored.sort((a, b) => b.s - a.s).slice(0, 8).map((r) => r.item);
}

function projectItem(r: Rec): SearchItem {
  const item: SearchItem = { kind: "project", id: idOf(r), label: str(r.name), sub: t("cmd.sub.open_project") };
  if (typeof r.color === "string") item.color = r.color;
  return item;
}
