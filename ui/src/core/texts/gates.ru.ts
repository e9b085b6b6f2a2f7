// Texts of opening project files: the root's status lines and the keep question.
export const gatesRu = {
  "gate.opening.tail": "» открывается…",
  "gate.pool_missing": "Не все картинки проекта нашлись в его папке — не хватает: {v0}",
  "gate.keep_q": "Оставить «{v0}» в списке проектов?",
  "gate.keep_yes": "Оставить",
  "gate.keep_no": "Только посмотреть",
} satisfies Record<string, string>;
