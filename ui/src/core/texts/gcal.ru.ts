// Texts of the calendar sync.
export const gcalRu = {
  "gcal.not_connected": "Google Calendar не подключён.",
  "common.untitled_paren": "(без названия)",
  "undo.import_event": "импорт события из календаря",
} satisfies Record<string, string>;
