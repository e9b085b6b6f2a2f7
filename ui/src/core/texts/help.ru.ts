// Texts of the area header's help menu, the settings button and the graphics notice.
export const helpRu = {
  "shell.help.head": "Помощь",
  "shell.help.area_named": "Справка: {v0}",
  "shell.help.wizard": "Мастер настройки",
  "shell.help.support": "Написать в поддержку",
  "shell.help.ask": "Спросить ассистента",
  "shell.support_unread": "Есть непрочитанный ответ поддержки",
  "gpu.notice.weak":
    "Программа рисуется на встроенной видеокарте «{v0}», хотя в компьютере есть более мощная «{v1}». Выберите её в настройках — холст и монтаж станут плавнее.",
  "gpu.notice.open": "Открыть настройки",
} satisfies Record<string, string>;
