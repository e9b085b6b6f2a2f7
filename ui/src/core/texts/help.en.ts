// Texts of the area header's help menu, the settings button and the graphics notice.
export const helpEn = {
  "shell.help.head": "Help",
  "shell.help.area_named": "Help: {v0}",
  "shell.help.wizard": "Setup wizard",
  "shell.help.support": "Contact support",
  "shell.help.ask": "Ask the assistant",
  "shell.support_unread": "There is an unread reply from support",
  "gpu.notice.weak":
    "The app is drawn on the integrated graphics “{v0}”, although this computer has the more powerful “{v1}”. Choose it in the settings to make the canvas and the editor smoother.",
  "gpu.notice.open": "Open settings",
} satisfies Record<string, string>;
