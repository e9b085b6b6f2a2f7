// Command results of the frame's palette and quick add, run by the manage root.

export interface CommandResult {
  kind: string;
  id: string;
  /** The settings section a settings command asks for. */
  cat?: string;
}

export interface CommandTargets {
  view(id: string): void;
  project(id: string): void;
  openTask(id: string): void;
  settings(cat: string | null): void;
  /** A pomodoro on the task with the default minutes. */
  pomodoro(taskId: string): void;
  /** The streak and achievements window. */
  streaks?(): void;
  /** The statistics page and the money page (estimate and token calculator). */
  stats?(): void;
  money?(): void;
  /** The AI dialogs: call intake, planner and report. */
  aiTool?(tool: AiTool): void;
}

export type AiTool = "intake" | "planner" | "report";
const AI_TOOLS: Readonly<Record<string, AiTool>> = { open_intake: "intake", open_planner: "planner", open_report: "report" };

const VIEW_COMMANDS: Readonly<Record<string, string>> = {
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

/** Runs a result; what is not built yet (windows, pages of other dialogs) does nothing. */
export function runCommand(result: CommandResult, to: CommandTargets): void {
  if (typeof result?.id !== "string") return;
  switch (result.kind) {
    case "view":
    case "panel": {
      if (result.id === "open_settings") {
        to.settings(typeof result.cat === "string" ? result.cat : null);
        return;
      }
      if (result.id === "open_streaks") {
        to.streaks?.();
        return;
      }
      if (result.id === "open_stats") {
        to.stats?.();
        return;
      }
      if (result.id === "open_estimate" || result.id === "open_tokencalc") {
        to.money?.();
        return;
      }
      const tool = AI_TOOLS[result.id];
      if (tool) {
        to.aiTool?.(tool);
        return;
      }
      const view = VIEW_COMMANDS[result.id];
      if (view) to.view(view);
      return;
    }
    case "project":
      to.project(result.id);
      return;
    case "task":
      to.openTask(result.id);
      return;
    case "pomodoro":
      to.pomodoro(result.id);
      return;
    default:
      return;
  }
}
