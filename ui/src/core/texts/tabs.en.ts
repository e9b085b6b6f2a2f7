// Texts of the tab strip and of the recently closed tabs.
export const tabsEn = {
  "kind.task_lc": "task",
  "obj.unbound_lc": "unbound",
  "tab.rename_field": "Tab name",
  "gate.task_asleep": "The task is unloaded from memory and opens when selected",
} satisfies Record<string, string>;
