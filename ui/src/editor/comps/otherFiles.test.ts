import { describe, expect, it } from "vitest";
import { filesSentence } from "./otherFiles";

describe("files from another task", () => {
  it.each([
    [1, "Промо", "Ролик", "Вставляемое ссылается на файл, который лежит в задаче «Промо». Что сделать в «Ролик»?"],
    [3, "", "", "Вставляемое ссылается на файлы (3), который лежит вне этой задачи. Что сделать?"],
  ])("builds the sentence for %s file(s)", (n, from, here, text) => expect(filesSentence(n, from, here)).toBe(text));
});
