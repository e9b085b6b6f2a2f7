// Russian texts: every key exists here, and this dictionary is the fallback.
export const ru = {
  "app.name": "QN Veduzade",
  "start.version": "Версия",
  "start.version_unknown": "неизвестна",
  "start.status_checking": "Проверяем связь с программой…",
  "start.status_connected": "Связь с программой установлена",
  "start.status_offline": "Нет связи с программой",
} satisfies Record<string, string>;

export type TextKey = keyof typeof ru;
