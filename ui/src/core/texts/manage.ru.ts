// Texts of the manage area: scheduling, task and project operations, undo and messages.
export const manageRu = {
  "week.hm": "{v0}ч {v1}м",
  "week.m": "{v0}м",
  "week.h": "{v0}ч",
};
