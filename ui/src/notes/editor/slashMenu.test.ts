// @vitest-environment jsdom
import { filterSuggestionItems } from "@blocknote/core/extensions";
import { ru } from "@blocknote/core/locales";
import { describe, expect, it, vi } from "vitest";
import { slashItems, type LibraryItem, type SlashActions } from "./slashMenu";

// The library's own items in its order, as it makes them for a schema with headings 1 to 4.
const LIBRARY_KEYS = [
  "heading", "heading_2", "heading_3", "quote", "numbered_list", "bullet_list", "check_list", "toggle_list", "paragraph", "code_block",
  "divider", "table", "image", "video", "audio", "file", "toggle_heading", "toggle_heading_2", "toggle_heading_3", "heading_4", "emoji",
] as const;

const library = (): LibraryItem[] =>
  LIBRARY_KEYS.map((key) => ({ ...(ru.slash_menu[key] as { title: string; aliases?: string[] }), key, onItemClick: vi.fn() }));

const actions = (): SlashActions => ({ subpage: vi.fn(), task: vi.fn(), database: vi.fn(), frame: vi.fn(), ai: vi.fn(), projectFile: vi.fn(), template: vi.fn() });
const templates = [{ id: "lesson", title: "Сценарий урока", sub: "Цель, план", user: false }];

const items = () => slashItems(library(), actions(), templates);
const titles = (query: string) => filterSuggestionItems(items(), query).map((i) => i.title);

describe("slash menu items", () => {
  it("stand in the program's groups and order, library leftovers at the end of «Прочее»", () => {
    expect(items().map((i) => `${i.group}: ${i.title}`)).toEqual([
      "Текст и заголовки: Текст",
      "Текст и заголовки: Заголовок 1",
      "Текст и заголовки: Заголовок 2",
      "Текст и заголовки: Заголовок 3",
      "Текст и заголовки: Заголовок 4",
      "Текст и заголовки: Цитата",
      "Текст и заголовки: Разделитель",
      "Текст и заголовки: Код",
      "Списки: Список",
      "Списки: Нумерованный",
      "Списки: Чек-лист",
      "Списки: Сворачиваемый",
      "Связи с программой: Страница внутри",
      "Связи с программой: Задача — живая карточка",
      "Связи с программой: База: таблица или канбан",
      "Связи с программой: Кадр с Холста",
      "Связи с программой: Нейросеть: написать",
      "Медиа: Картинка",
      "Медиа: Видео",
      "Медиа: Аудио",
      "Медиа: Файл",
      "Медиа: Файл из Проекта",
      "Прочее: Таблица",
      "Прочее: Сворачиваемый заголовок 1 уровня",
      "Прочее: Сворачиваемый заголовок 2 уровня",
      "Прочее: Сворачиваемый заголовок 3 уровня",
      "Прочее: Эмодзи",
      "Шаблоны: Сценарий урока",
    ]);
  });

  it.each([
    ["заг", ["Заголовок 1", "Заголовок 2", "Заголовок 3", "Заголовок 4", "Сворачиваемый заголовок 1 уровня", "Сворачиваемый заголовок 2 уровня", "Сворачиваемый заголовок 3 уровня"]],
    ["h2", ["Заголовок 2"]],
    ["таблица", ["База: таблица или канбан", "Таблица"]],
    ["ФРЕЙМ", ["Кадр с Холста"]],
    ["сочинить", ["Нейросеть: написать"]],
    ["заготовка", ["Сценарий урока"]],
    ["абзац", ["Текст"]],
  ])("«/%s» lists what it names", (query, want) => {
    const found = titles(query);
    for (const title of want) expect(found).toContain(title);
    expect(found[0]).toBe(want[0]);
  });

  it("renamed library items keep the library's title and aliases", () => {
    const h2 = items().find((i) => i.title === "Заголовок 2")!;
    expect(h2.aliases).toEqual(expect.arrayContaining(["h2", "подзаголовок", "Заголовок 2 уровня"]));
    expect(h2.badge).toBe("##");
    expect(items().find((i) => i.title === "Заголовок 1")!.badge).toBe("# + пробел");
    expect(items().find((i) => i.title === "Текст")!.badge).toBeUndefined();
  });

  it("call the program's actions and the library's own", () => {
    const a = actions();
    const lib = library();
    const list = slashItems(lib, a, templates);
    list.find((i) => i.title === "Страница внутри")!.onItemClick();
    list.find((i) => i.title === "Сценарий урока")!.onItemClick();
    list.find((i) => i.title === "Код")!.onItemClick();
    expect(a.subpage).toHaveBeenCalledOnce();
    expect(a.template).toHaveBeenCalledWith("lesson");
    expect(lib.find((i) => i.key === "code_block")!.onItemClick).toHaveBeenCalledOnce();
  });
});
