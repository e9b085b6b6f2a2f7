// Texts of the manage area: scheduling, task and project operations, undo and messages.
export const manageEn = {
  "week.hm": "{v0}h {v1}m",
  "week.m": "{v0}m",
  "week.h": "{v0}h",
};
