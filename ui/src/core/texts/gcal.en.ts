// Texts of the calendar sync.
export const gcalEn = {
  "gcal.not_connected": "Google Calendar is not connected.",
  "common.untitled_paren": "(untitled)",
  "undo.import_event": "import of a calendar event",
} satisfies Record<string, string>;
