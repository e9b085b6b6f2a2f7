// Texts of the notes: the page tree, its menu and the page operations.
export const notesRu = {
  "page.moving": "перенос страницы",
  "redo.done": "Возвращено: {v0}",
  "redo.nothing": "Возвращать нечего",
  "page.child_in": "Вложенная страница внутри «{v0}»",
  "page.attach_to": "Прикрепить к проекту или задаче",
  "page.delete_with_children": "Удалить страницу вместе с вложенными",
  "page.tree.main_page": "Главная страница задачи — всегда первая, её не двигают и не удаляют",
  "page.tree.menu": "Действия со страницей",
  "page.tree.row_tip": "Двойной щелчок — переименовать. Тащите: на верх или низ строки — встать рядом, в середину — вложить",
  "page.tree.rename": "Переименовать",
  "page.tree.up": "Переместить выше",
  "page.tree.down": "Переместить ниже",
  "page.tree.out": "Вынести на уровень выше",
} as const;
