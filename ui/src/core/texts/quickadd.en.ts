// English texts of quick add and its task phrase preview.
import type { quickaddRu } from "./quickadd.ru";

export const quickaddEn: Record<keyof typeof quickaddRu, string> = {
  "task.new": "New task",
  "task.added": "Task added",
  "task.to_inbox": "→ no date",
  "undo.create_task": "creating a task",
  "common.add_enter": "Add · Enter",
  "common.add_open": "Add and open",
  "common.nothing_found": "Nothing found.",
  "unit.hour_short": "h",
  "repeat.daily_btn": "↻ every day",
  "task.important": "important",
  "task.urgent": "urgent",
  "mic.title": "Voice input",
  "mic.no_api": "Voice input is not available in this window.",
  "mic.blocked": "The microphone is not available: check the permission and the connection.",
  "mic.unavailable": "Speech recognition could not be started.",
  "palette.example": "/edit essay 3h youtube tomorrow at 13:00 !",
  "palette.ph": "View, planner, estimate, settings, find a task… (“/” creates a task)",
  "palette.grammar": "Write as usual: “tomorrow at 13:00”, “from 10 to 11:30”, “by 18”, “3h”, “30 min”, “friday”, “may 25”, “deadline 30.07”, “every day”, “!” important, “!!” important and urgent, a project's name.",
  "palette.updown": "↑ ↓ select",
  "palette.enter": "Enter — run",
  "palette.esc": "Esc — close",
  "palette.triggers": "pomodoro · project · find",
};
