// The palette's sections for a text and a tab, recomputed on every change.
import { pushRecentCommand } from "../../core/settings/ui";
import { t, translate } from "../../core/texts";
import { searchSettings } from "../../settings";
import { findEverywhere, searchCommands, type SearchDoc, type SearchItem } from "./search";

export const TABS = ["all", "cmd", "tasks", "pages", "files", "settings"] as const;
export type PaletteTab = (typeof TABS)[number];

export interface PaletteRow {
  key: string;
  icon: string;
  label: string;
  sub?: string;
  color?: string;
  hint?: string;
  dim?: boolean;
  run: () => void;
}

export interface PaletteSection {
  id: "recent" | "go" | "create" | "cmd" | "help" | "tasks" | "pages" | "files" | "settings";
  rows: PaletteRow[];
}

export interface ClosedTab {
  key: string;
  title: string;
  page: string;
  scope: string;
  closedAt: number;
  reopen: () => void;
}

export interface UnitItem {
  id: string;
  name: string;
  kind: string;
}

export interface PaletteActions {
  switchArea: (area: string) => void;
  openQuickAdd: (text?: string) => void;
  newProject: () => void;
  openHelp: () => void;
  openCheats: () => void;
  openChangelog: () => void;
  openSettings: (place?: string, find?: string) => void;
  /** Hands an item to the manage area (`qn-run-command`). */
  runItem: (item: SearchItem) => void;
  openPage: (pageId: string) => void;
}

export interface PaletteContext {
  doc: SearchDoc;
  history: readonly string[];
  /** Enabled areas in their order, with labels. */
  areas: readonly { id: string; label: string }[];
  currentArea: string;
  hints: Readonly<Record<string, string>>;
  actions: PaletteActions;
  now?: number;
  /** Published by a document area. */
  recent?: { entries: readonly ClosedTab[]; clear: () => void };
  /** The open-or-create action of the manage area, in manage mode. */
  openManage?: () => void;
  /** The active document tab's task work unit. */
  unit?: {
    items: readonly UnitItem[];
    hasFolder: boolean;
    importFiles: () => void;
    /** Opens the project settings of the work. */
    projectSettings?: () => void;
    /** Offered once the collect dialog is there. */
    collect?: () => void;
    showFolder: () => void;
    openItem: (item: UnitItem) => void;
  };
}

const has = (label: string, q: string): boolean => q === "" || label.toLowerCase().includes(q);

export function agoText(ms: number): string {
  const min = Math.round(ms / 60_000);
  if (ms < 60_000) return t("ago.now");
  if (ms < 3_600_000) return translate("ago.min", { v0: min });
  if (ms < 86_400_000) return translate("ago.hour", { v0: Math.round(ms / 3_600_000) });
  const days = Math.round(ms / 86_400_000);
  return days <= 1 ? t("ago.yesterday") : translate("ago.day", { v0: days });
}

const ymd = (d: Date): string =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;

function taskSub(doc: SearchDoc, id: string, now: number): string | undefined {
  const task = doc.tasks?.find((r) => r.id === id);
  if (!task) return undefined;
  if (task.done === true) return t("cmd.sub.done");
  const project = doc.projects?.find((p) => p.id === task.projectId);
  const parent = project ? doc.projects?.find((p) => p.id === project.parentId) : undefined;
  const path = project ? (parent ? `${String(parent.name)} › ${String(project.name)}` : String(project.name)) : t("task.no_project");
  const date = typeof task.date === "string" ? task.date : "";
  if (!date) return path;
  const today = new Date(now);
  const tomorrow = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1);
  const when = date === ymd(today) ? t("task.today") : date === ymd(tomorrow) ? t("task.tomorrow") : date;
  return `${path} · ${when}`;
}

const ICON: Record<string, string> = { view: "◫", panel: "▣", project: "●", task: "☐", note: "✎", page: "▤", pomodoro: "◷" };

export function buildSections(ctx: PaletteContext, text: string, tab: PaletteTab): PaletteSection[] {
  const q = text.trim().toLowerCase();
  const now = ctx.now ?? Date.now();
  const a = ctx.actions;
  const all = tab === "all";
  const out: PaletteSection[] = [];
  const push = (id: PaletteSection["id"], rows: PaletteRow[], limit = Infinity): void => {
    if (rows.length > 0) out.push({ id, rows: rows.slice(0, limit) });
  };
  const itemRow = (item: SearchItem, run: () => void): PaletteRow => {
    const row: PaletteRow = { key: `${item.kind}:${item.id}`, icon: ICON[item.kind] ?? "›", label: item.label, run };
    if (item.sub !== undefined) row.sub = item.sub;
    if (item.color !== undefined) row.color = item.color;
    return row;
  };

  if (ctx.recent && (all || tab === "cmd")) {
    const rows = ctx.recent.entries
      .filter((e) => q === "" || [e.title, e.page, e.scope].some((s) => s.toLowerCase().includes(q)))
      .map((e): PaletteRow => ({ key: `recent:${e.key}`, icon: "↺", label: e.title, sub: [e.page, e.scope, agoText(now - e.closedAt)].filter(Boolean).join(" · "), run: e.reopen }));
    if (q === "" && rows.length > 0) rows.push({ key: "recent:clear", icon: "✕", label: t("common.clear_list"), dim: true, run: ctx.recent.clear });
    push("recent", rows, q === "" ? 6 : 5);
  }

  if (all || tab === "cmd") {
    const go = ctx.areas
      .map((area, i) => ({ area, n: i + 1 }))
      .filter(({ area }) => area.id !== ctx.currentArea)
      .map(({ area, n }): PaletteRow => ({ key: `go:${area.id}`, icon: "→", label: translate("pal.go_area", { v0: area.label }), hint: `Alt ${n}`, run: () => a.switchArea(area.id) }))
      .filter((r) => has(r.label, q));
    const shown = text.trim();
    const create: PaletteRow[] = [
      shown
        ? { key: "create:task", icon: "+", label: translate("pal.new_task_named", { v0: shown.length > 24 ? `${shown.slice(0, 24)}…` : shown }), run: () => a.openQuickAdd(`/${shown}`) }
        : { key: "create:task", icon: "+", label: t("pal.new_task"), run: () => a.openQuickAdd() },
    ];
    create[0]!.sub = t("pal.new_task_sub");
    if (ctx.hints["manage.quickAdd"]) create[0]!.hint = ctx.hints["manage.quickAdd"];
    const project: PaletteRow = { key: "create:project", icon: "+", label: t("cmd.new_project"), run: a.newProject };
    if (ctx.hints["global.newProject"]) project.hint = ctx.hints["global.newProject"];
    create.push(project);
    if (ctx.openManage) create.push({ key: "create:manage", icon: "▤", label: t("cmd.open_manage"), run: ctx.openManage });
    const creates = create.filter((r, i) => i === 0 || has(r.label, q));
    const commands = searchCommands(text, ctx.doc, ctx.history)
      .filter((item) => item.kind === "view" || item.kind === "panel")
      .map((item) =>
        itemRow(item, () => {
          pushRecentCommand(item.id);
          if (item.kind === "view") a.switchArea("manage");
          a.runItem(item);
        }),
      );
    const help = [
      { key: "help:area", icon: "?", label: t("shell.help.area"), hint: "F1", run: a.openHelp },
      { key: "help:keys", icon: "⌨", label: t("shell.help.keys"), hint: "`", run: a.openCheats },
      { key: "help:changes", icon: "★", label: t("set.changes"), run: a.openChangelog },
      { key: "help:settings", icon: "⚙", label: t("pal.open_settings"), run: () => a.openSettings() },
    ].filter((r) => has(r.label, q));
    if (all && q === "") {
      push("go", go);
      push("create", creates);
      push("cmd", commands, 5);
      push("help", help);
    } else {
      push("cmd", [...go, ...commands, ...help], all ? 5 : Infinity);
      push("create", creates);
    }
  }

  if ((all && q !== "") || tab === "tasks") {
    const seen = new Set<string>();
    const items = searchCommands(text, ctx.doc, ctx.history).filter((i) => i.kind === "task" || i.kind === "project" || i.kind === "note");
    if (q.length >= 2) items.push(...findEverywhere(q, ctx.doc).filter((i) => i.kind === "task" || i.kind === "note"));
    if (tab === "tasks" && q === "") {
      const open = (ctx.doc.tasks ?? []).filter((r) => r.done !== true).slice(-12).reverse();
      items.push(...open.map((r): SearchItem => ({ kind: "task", id: String(r.id), label: String(r.title ?? "") })));
    }
    const rows = items
      .filter((i) => {
        const k = `${i.kind}:${i.id}`;
        return seen.has(k) ? false : (seen.add(k), true);
      })
      .map((i) => {
        const sub = i.kind === "task" ? taskSub(ctx.doc, i.id, now) : i.sub;
        return itemRow(sub === undefined ? i : { ...i, sub }, () => {
          if (i.kind === "project") a.switchArea("manage");
          a.runItem(i);
        });
      });
    push("tasks", rows, all ? 5 : 30);
  }

  if ((all && q.length >= 2) || tab === "pages") {
    const rows = findEverywhere(q, ctx.doc)
      .filter((i) => i.kind === "page")
      .map((i) => itemRow(i, () => a.openPage(i.id)));
    push("pages", rows, all ? 5 : 30);
  }

  if (ctx.unit && (all || tab === "files")) {
    const u = ctx.unit;
    const rows: PaletteRow[] = [
      { key: "files:import", icon: "⇣", label: t("cmd.import"), ...(ctx.hints["global.import"] ? { hint: ctx.hints["global.import"] } : {}), run: u.importFiles },
      ...(u.projectSettings ? [{ key: "files:settings", icon: "⚙", label: t("cmd.project_settings"), run: u.projectSettings }] : []),
      ...(u.collect ? [{ key: "files:collect", icon: "⇲", label: t("cmd.collect"), run: u.collect }] : []),
      ...(u.hasFolder ? [{ key: "files:folder", icon: "▢", label: t("cmd.show_folder"), run: u.showFolder }] : []),
    ].filter((r) => has(r.label, q));
    if (q !== "" || tab === "files") {
      const items = u.items.filter((i) => i.name.toLowerCase().includes(q)).slice(0, 40);
      rows.push(...items.map((i): PaletteRow => ({ key: `file:${i.id}`, icon: "▦", label: i.name, sub: t(`pal.kind.${i.kind}`), run: () => u.openItem(i) })));
    }
    push("files", rows, all ? 5 : Infinity);
  }

  if ((all && q.length >= 2) || tab === "settings") {
    const rows = searchSettings(q).map(({ entry, label, place }): PaletteRow => ({
      key: `set:${entry.label}:${entry.cat}:${entry.tab ?? ""}`,
      icon: "⚙",
      label,
      sub: place,
      run: () => a.openSettings(`${entry.tab ? `${entry.cat}/${entry.tab}` : entry.cat}${entry.sub ? `#${entry.sub}` : ""}`, label),
    }));
    push("settings", rows, all ? 5 : 30);
  }
  return out;
}
