// The command catalogue of the palette, as data.
import { t } from "../../core/texts";

export type CommandGroup = "view" | "panel";

export interface CatalogueCommand {
  id: string;
  group: CommandGroup;
  names: readonly string[];
}

export const COMMANDS: readonly CatalogueCommand[] = [
  { id: "view_today", group: "view", names: ["today"] },
  { id: "view_week", group: "view", names: ["week"] },
  { id: "view_month", group: "view", names: ["month", "calendar"] },
  { id: "view_timeline", group: "view", names: ["timeline", "gantt", "roadmap", "chart"] },
  { id: "view_board", group: "view", names: ["kanban", "board"] },
  { id: "view_table", group: "view", names: ["table", "rows", "fields"] },
  { id: "view_inbox", group: "view", names: ["someday", "inbox", "backlog", "list"] },
  { id: "view_graph", group: "view", names: ["project graph", "tree", "graph", "project"] },
  { id: "view_notes", group: "view", names: ["task timeline", "multi-day", "sections"] },
  { id: "open_planner", group: "panel", names: ["planner", "schedule", "assistant"] },
  { id: "open_estimate", group: "panel", names: ["estimate", "quote", "hours"] },
  { id: "open_tokencalc", group: "panel", names: ["tokens", "token calculator"] },
  { id: "open_report", group: "panel", names: ["report"] },
  { id: "open_intake", group: "panel", names: ["transcript", "meeting", "call intake"] },
  { id: "open_stats", group: "panel", names: ["stats", "statistics", "analytics"] },
  { id: "open_settings", group: "panel", names: ["settings", "preferences", "options"] },
  { id: "open_streaks", group: "panel", names: ["streak", "achievements", "badges"] },
];

/** The manage view each view command switches to. */
export const VIEW_OF: Readonly<Record<string, string>> = {
  view_today: "today",
  view_week: "week",
  view_month: "month",
  view_timeline: "timeline",
  view_board: "board",
  view_table: "table",
  view_inbox: "inbox",
  view_graph: "graph",
  view_notes: "notes",
};

export const commandLabel = (id: string): string => t(`cmd.${id}.label`);

/** The label and the localised names, then the fixed English ones. */
export function commandNames(cmd: CatalogueCommand): string[] {
  const local = t(`cmd.${cmd.id}.names`)
    .split(",")
    .map((s) => s.trim())
    .filter((s) => s !== "" && s !== `cmd.${cmd.id}.names`);
  return [commandLabel(cmd.id), ...local, ...cmd.names];
}

export const listWords = (key: string): string[] =>
  t(key)
    .split(",")
    .map((s) => s.trim().toLowerCase())
    .filter((s) => s !== "" && s !== key);
