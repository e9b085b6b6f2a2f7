// Texts of the release list and the what's-new dialog.
export const releasesRu = {
  "rel.kind.new": "Новое",
  "rel.kind.improved": "Улучшено",
  "rel.kind.fixed": "Исправлено",
  "rel.kind.changes": "Изменения",
  "rel.count.one": "изменение",
  "rel.count.few": "изменения",
  "rel.count.many": "изменений",
  "rel.none": "Заметок пока нет.",
  "rel.dialog.many": "Обновление до {v0}. Пропущенных выпусков: {v1} — показаны все, от нового к старому.",
  "rel.dialog.one": "Версия {v0}.",
  "rel.dialog.ok": "Понятно",
  "rel.dialog.history": "Вся история",
  "rel.dialog.history_tip": "Открыть всю историю выпусков в справке",
} satisfies Record<string, string>;
