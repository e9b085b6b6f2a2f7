import { describe, expect, it } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import { insertMention, mentionAt, mentionItems, withAt } from "./mentions";

describe("reading a mention at the caret", () => {
  it.each([
    ["a command at the very start", "/кар", 4, { kind: "/", query: "кар", start: 0, end: 4 }],
    ["a command after other text is none", "пока /кар", 9, null],
    ["a mention after a blank", "про @зад", 8, { kind: "@", query: "зад", start: 4, end: 8 }],
    ["a mention after a line break", "раз\n@", 5, { kind: "@", query: "", start: 4, end: 5 }],
    ["a sign inside a word is none", "mail@host", 9, null],
    ["the run goes on past the caret", "@задача дальше", 3, { kind: "@", query: "за", start: 0, end: 7 }],
    ["a blank after the run ends it", "@зад ", 5, null],
  ])("%s", (_, text, caret, want) => {
    expect(mentionAt(text, caret)).toEqual(want);
  });
});

describe("the choices of a mention", () => {
  const doc = {
    ...normalizeDocument({}),
    tasks: [
      { id: "t1", title: "Закрытая задача", done: true },
      ...Array.from({ length: 6 }, (_, i) => ({ id: `o${i}`, title: `ЗАДАЧА ${i}` })),
      { id: "x", title: "Смета" },
    ],
    pages: Array.from({ length: 6 }, (_, i) => ({ id: `p${i}`, title: `Заметка про задачи ${i}`, content: "", parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null })),
  };

  it("lists commands by prefix and inserts them with a blank", () => {
    const at = mentionAt("/", 1)!;
    expect(mentionItems(at, doc, {}).map((i) => i.label)).toEqual(["/картинка", "/план", "/blender"]);
    const [pic] = mentionItems(mentionAt("/кар", 4)!, doc, {});
    expect(insertMention("/кар", mentionAt("/кар", 4)!, pic!)).toEqual({ text: "/картинка ", caret: 10 });
  });

  it("finds tasks in any letter case, open ones first and at most five, then at most four pages", () => {
    const items = mentionItems(mentionAt("@зад", 4)!, doc, {});
    const tasks = items.filter((i) => i.key.startsWith("task:"));
    expect(tasks.map((i) => i.key)).toEqual(["task:o0", "task:o1", "task:o2", "task:o3", "task:o4"]);
    expect(items.filter((i) => i.key.startsWith("page:"))).toHaveLength(4);
    const closedFirst = mentionItems(mentionAt("@закр", 5)!, doc, {});
    expect(closedFirst[0]).toMatchObject({ key: "task:t1", sub: "закрыта" });
  });

  it("offers the open canvas first when it matches, and inserts the labelled name in guillemets", () => {
    const at = mentionAt("смотри @пост", 12)!;
    const [first] = mentionItems(at, doc, { canvasName: "Постер" });
    expect(first).toMatchObject({ key: "open:canvas", sub: "открыто сейчас" });
    expect(insertMention("смотри @пост и скажи", at, first!).text).toBe("смотри @Холст «Постер» и скажи");
  });

  it("puts @ at the caret with a blank before it when needed", () => {
    expect(withAt("смотри", 6)).toEqual({ text: "смотри @", caret: 8 });
    expect(withAt("", 0)).toEqual({ text: "@", caret: 1 });
  });
});
