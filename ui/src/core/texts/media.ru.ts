// Texts of media in the interface: references, locating moved files, import and the files tab.
export const mediaRu = {
  "err.file_meta": "не хватает данных о файле",
  "err.no_object_folder": "папка объекта не найдена",
  "locate.pick_title": "Где теперь «{v0}»?",
  "locate.not_same": "{v0} Точно этот файл?",
  "locate.size_differs": "Размер не совпадает с прежним файлом.",
  "locate.name_differs": "Имя другое: «{v0}» вместо «{v1}».",
  "locate.undo_n": "указать файлы ({v0})",
  "locate.undo_one": "указать «{v0}»",
  "locate.found_n": "Файл на месте. Найдено ещё {v0} из {v1} пропавших.",
  "locate.done_one": "«{v0}» найден.",
  "locate.all_files": "Все файлы",
};
