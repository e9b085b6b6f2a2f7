// Texts of running generation nodes: what a run says on the board and on its node.
export const canvasRunsRu = {
  "cv.empty_prompt": "Пустой промпт: напишите, что нарисовать, или подключите ноду промпта.",
  "cv.ref_read_failed": "Не удалось прочесть референс: {v0}",
  "cv.pic_save_failed_c": "Не удалось сохранить картинку: ",
  "cv.no_project": "Положить некуда: у этого документа нет проекта, а медиатека принадлежит проекту.",
  "cv.run.running": "Генерация…",
  "cv.run.queued": "Ждёт ноду выше",
  "cv.run.stop": "Остановить",
  "cv.run.typical": "обычно {v0}",
  "cv.run.credits": "Не хватает токенов",
  "gen.retrying_lost": "Связь прервалась, получаю результат заново… (следующая попытка через {v0} с). Токены второй раз не спишутся.",
  "gen.short_of_memory": "Получилось {v1} из {v0}: на остальные не хватило памяти.",
  "gen.partial_done": "Готово {v0} из {v1}. Остальные не получились: {v2}",
  "gen.same_again": "Сервис вернул ту же картинку, что уже есть в истории ноды.",
  "gen.cancelled_n": "Остановлено. Готовых картинок: {v0}.",
  "gen.saved_to_library": "Картинки, пришедшие после остановки, сохранены в медиатеку: {v0}.",
  "credits.spent": "Списано {v0}.",
};
