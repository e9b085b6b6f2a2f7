// English texts of the compact layout and its quick task sheet.
import type { compactRu } from "./compact.ru";

export const compactEn: Record<keyof typeof compactRu, string> = {
  "task.new.ph": "What needs doing? You can dictate with the keyboard's microphone.",
  "task.when": "When",
  "date.tomorrow": "Tomorrow",
  "date.yesterday": "Yesterday",
  "task.hours": "How many hours",
  "proj.all": "All projects",
  "mobile.full": "Full version",
  "mobile.full_short": "Full",
  "app.mobile": "📱 Mobile",
  "mobile.days": "Days",
  "mobile.two_weeks": "The next two weeks",
  "mobile.heat.hint": "Brighter means a fuller day. Tap a date to open that day.",
  "mobile.undated": "Tasks without a date — they stay out of the calendar.",
  "common.empty": "Empty.",
  "day.empty": "Nothing is planned for this day.",
  "day.empty.how": "Tap «+» below to add something.",
  "task.timed": "By time",
  "task.untimed": "No time",
  "task.overdue": "Overdue ·",
  "day.off": "day off",
  "time.of_hours": "{v0}/{v1}h",
  "task.important_lc": "important",
};
