// Texts of the tab strip and of the recently closed tabs.
export const tabsRu = {
  "kind.task_lc": "задача",
  "obj.unbound_lc": "без привязки",
  "tab.rename_field": "Название вкладки",
  "gate.task_asleep": "Задача выгружена из памяти и откроется при выборе",
} satisfies Record<string, string>;
