import { describe, expect, it } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, Rec } from "../../core/model/types";
import {
  activeSetOf,
  checkTagName,
  completeTag,
  elementPicture,
  elementsOfNodes,
  hasTags,
  insertAtCaret,
  itemRemove,
  itemRename,
  mediaRemoved,
  nameWhyText,
  parseTags,
  refNamesByPosition,
  refNamesFollow,
  refNamesSet,
  renameTag,
  renumber,
  renumberMap,
  routeElements,
  routeMessage,
  setAdd,
  elementsDrop,
  setById,
  setCreate,
  setDelete,
  setNameCheck,
  setRename,
  setsMerge,
  setsOfProject,
  setsReplace,
  tagCard,
  tagCompletions,
  tagMarks,
  tagMatches,
  tagWarnings,
  tagsForSending,
  typedTag,
  usesOfMedia,
  type TagNames,
} from "./tags";

const tagTexts = (text: string, names?: TagNames, pctAny = false) =>
  parseTags(text, names, { pctAny }).map((t) => [text.slice(t.start, t.end), t.n]);

describe("parseTags", () => {
  it.each<[string, string, TagNames | undefined, (string | number)[][]]>([
    ["number tags in any case, even inside a word", "x@image2 and @Image10, @Image?", undefined, [["@image2", 2], ["@Image10", 10], ["@Image?", 0]]],
    ["names are not tags without a name list", "@Зонтик @Image1", undefined, [["@Image1", 1]]],
    ["a known name and an unknown one", "@Зонтик, @зонтик и @Кот", ["Зонтик"], [["@Зонтик", 1], ["@зонтик", 1], ["@Кот", -1]]],
    ["a name after a letter is not a tag", "mail@Zontik, a@Image2", ["Zontik"], [["@Image2", 2]]],
    ["a name after a digit or any script's letter is not a tag", "5@Zontik é@Zontik (@Zontik)", ["Zontik"], [["@Zontik", 1]]],
    ["percent only at a word start and only when known", "%Зонтик x%Зонтик %Кот", [undefined, "Зонтик"], [["%Зонтик", 2]]],
    ["the older @MH spelling reads as a number", "@MH3 @mh1", [], [["@MH3", 3], ["@mh1", 1]]],
    ["a name that looks like @MH is the name when known", "@MH2cat", ["a", "MH2cat"], [["@MH2cat", 2]]],
  ])("%s", (_, text, names, want) => {
    expect(tagTexts(text, names)).toEqual(want);
  });

  it("finds unknown percent names only when asked, and tells which tags are number tags", () => {
    expect(tagTexts("%Кот и %Пёс", ["Кот"], true)).toEqual([["%Кот", 1], ["%Пёс", -1]]);
    expect(parseTags("%Кот", ["Кот"])[0]).toMatchObject({ name: "Кот", pct: true });
    expect([hasTags("a @Image3 b"), hasTags("a @Image? b"), hasTags("@Кот"), hasTags("@Imagex")]).toEqual([true, true, false, false]);
  });
});

describe("renumbering", () => {
  it.each<[string, string[], string[], Record<number, number> | null]>([
    ["unwiring the first", ["A", "B", "C"], ["B", "C"], { 1: 0, 2: 1, 3: 2 }],
    ["unwiring the middle", ["A", "B", "C"], ["A", "C"], { 1: 1, 2: 0, 3: 2 }],
    ["a new picture in the place of a vanished one keeps its number", ["A", "B", "C"], ["A", "X", "C"], null],
    ["swapping two", ["A", "B"], ["B", "A"], { 1: 2, 2: 1 }],
    ["adding one at the end changes nothing", ["A"], ["A", "B"], null],
    ["equal lists", ["A", "B"], ["A", "B"], null],
  ])("%s", (_, before, after, want) => {
    const map = renumberMap(before, after);
    expect(map && Object.fromEntries(map)).toEqual(want);
  });

  it("rewrites number tags by the map and leaves names and unmapped numbers alone", () => {
    const map = renumberMap(["A", "B", "C"], ["B", "C"]);
    expect(renumber("@Image1 и @image2, @Image3, @Image7, @Кот", map)).toBe("@Image? и @Image1, @Image2, @Image7, @Кот");
    expect(renumber("@Image1", null)).toBe("@Image1");
  });

  it("renames every tag of one position and back to its number", () => {
    expect(renameTag("@Image2 и @image2, @Image1", { n: 2, name: "Зонтик", names: [] })).toBe("@Зонтик и @Зонтик, @Image1");
    expect(renameTag("@Зонтик и @Image2", { n: 2, name: "", names: ["", "Зонтик"] })).toBe("@Image2 и @Image2");
  });
});

describe("reference names", () => {
  it("follow their ids; a new picture in a vanished one's place inherits its name", () => {
    const names = { a: "Зонтик", b: "Кот" };
    expect(refNamesFollow(names, ["a", "b"], ["b"])).toEqual({ b: "Кот" });
    expect(refNamesFollow(names, ["a", "b"], ["x", "b"])).toEqual({ x: "Зонтик", b: "Кот" });
    expect(refNamesFollow({ a: "Зонтик" }, ["a"], [])).toBeUndefined();
    expect(refNamesByPosition(names, ["b", "c", "a"])).toEqual(["Кот", undefined, "Зонтик"]);
  });

  it("an empty name removes the entry and an empty map goes", () => {
    expect(refNamesSet(undefined, "a", "Кот")).toEqual({ a: "Кот" });
    expect(refNamesSet({ a: "Кот", b: "Пёс" }, "a", "")).toEqual({ b: "Пёс" });
    expect(refNamesSet({ a: "Кот" }, "a", "")).toBeUndefined();
  });
});

describe("tagsForSending", () => {
  it.each<[string, string, Parameters<typeof tagsForSending>[1], string]>([
    ["phrase: places among the sent, the rest lost", "@Image3 и @Image2", { style: "phrase", sent: [1, 3] }, "reference image 2 и @Image?"],
    ["tag: renumbered by place", "@Image3, @Image1", { style: "tag", sent: [1, 3] }, "@Image2, @Image1"],
    ["other styles send the text as written", "@Image3", { style: "none", sent: [1, 3] }, "@Image3"],
    ["a known name goes as its place, an unknown one as written", "@Зонтик @Кот", { style: "tag", sent: [2], names: [null, "Зонтик"] }, "@Image1 @Кот"],
    ["a number above the limit is lost even when that place was sent", "@Image4 @Пёс", { style: "tag", sent: [1, 4], names: new Map([["пёс", 4]]), numMax: 3 }, "@Image? @Image2"],
  ])("%s", (_, text, opts, want) => {
    expect(tagsForSending(text, opts)).toBe(want);
  });
});

describe("what the prompt field shows", () => {
  const ctx = {
    style: "tag",
    label: "Flux",
    refs: [{ name: "Зонтик" }, { off: true }],
    elements: [{ name: "Кот", going: true }, { name: "Пёс", going: false }],
  };

  it("marks each tag ok, off or lost", () => {
    const marks = tagMarks("@Зонтик @Image2 @Кот @Пёс @Image5 @Мышь @Image?", ctx);
    expect(marks.map((m) => [m.text, m.state])).toEqual([
      ["@Зонтик", "ok"],
      ["@Image2", "off"],
      ["@Кот", "ok"],
      ["@Пёс", "off"],
      ["@Image5", "lost"],
      ["@Мышь", "lost"],
      ["@Image?", "lost"],
    ]);
    expect(tagMarks("@Image1", { ...ctx, style: "none" })).toEqual([]);
  });

  it("warns once per kind, each tag text once", () => {
    expect(tagWarnings("@Image5 @image5 @Мышь @Image? @Image2 @Пёс @Зонтик", ctx)).toEqual([
      "Нет картинки для @Image5: подключено 2. Тег уйдёт без картинки",
      "У модели нет картинки с именем @Мышь — тег уйдёт как обычный текст",
      "@Image? — картинку, на которую указывал тег, отключили. Поставьте номер другой картинки или уберите тег",
      "@Image2: картинка выключена или ещё не готова — в запрос она не уйдёт",
      "@Пёс: элемент не уйдёт — сверх предела модели или режим кадров (см. ноду модели)",
    ]);
    expect(tagWarnings("@Зонтик", ctx)).toEqual([]);
  });

  it("offers the references and elements that fit the typed word", () => {
    const rows = (text: string) => tagCompletions(text, text.length, ctx)?.rows.map((r) => r.tag);
    expect(rows("@")).toEqual(["@Зонтик", "@Image2", "@Кот", "@Пёс"]);
    expect(rows("@2")).toEqual(["@Image2"]);
    expect(rows("@п")).toEqual(["@Пёс"]);
    expect(tagCompletions("@im", 3, ctx)!.rows[0]).toEqual({ n: 1, tag: "@Зонтик", numbered: "@Image1", name: "Зонтик" });
    expect(tagCompletions("@Image7", 7, ctx)).toMatchObject({ rows: [], open: true, empty: "Картинки с таким номером нет: подключено 2" });
    expect(tagCompletions("@zz", 3, { ...ctx, refs: [] })).toMatchObject({ open: false, empty: "К модели ещё не подключено ни одной картинки" });
    expect(tagCompletions("mail@", 5, ctx)).toBeNull();
  });

  it("tells on hover what each tag points at", () => {
    const withPics = { ...ctx, refs: [{ name: "Зонтик", label: "Зонт", src: "local-media://z.png" }, { off: true }], elements: [{ name: "Кот", going: true, src: "library://m1" }, ...ctx.elements.slice(1)] };
    const cards = tagMarks("@Зонтик @Image2 @Кот @Image5 @Мышь @Image?", withPics).map((m) => tagCard(m, withPics));
    expect(cards).toEqual([
      { src: "local-media://z.png", title: "@Зонтик · Зонт" },
      { src: null, title: "@Image2", note: "Выключена или ещё не готова — в запрос не уйдёт" },
      { src: "library://m1", title: "@Кот · Кот" },
      { title: "@Image5", note: "Картинки с таким номером нет — подключено 2" },
      { title: "@Мышь", note: "У этой модели нет картинки с таким именем" },
      { title: "@Image?", note: "Картинку, на которую указывал тег, отключили" },
    ]);
  });

  it("tells that a model which reads no tags sends them as text", () => {
    expect(tagWarnings("@Image1", { ...ctx, style: "none", frameMode: true })[0]).toMatch(/^В режиме опорных кадров «Flux»/u);
    expect(tagWarnings("@Image1", { ...ctx, style: "none" })).toEqual(["«Flux» не принимает картинок — теги уйдут как обычный текст"]);
    expect(tagWarnings("@Кот", { ...ctx, style: "none" })).toEqual([]);
  });
});

describe("typing and inserting tags", () => {
  it.each<[string, string, number, Rec | null]>([
    ["an @ word at the caret", "кот @Im", 7, { start: 4, word: "Im", imageish: true, digits: "", pct: false }],
    ["a bare @", "x @", 3, { word: "", imageish: false }],
    ["image and a number", "@image12", 8, { word: "image12", digits: "12", imageish: true }],
    ["a number", "@3", 2, { word: "3", digits: "3", imageish: false }],
    ["a percent at a word start", "%Зо", 3, { word: "Зо", pct: true }],
    ["@ after a letter", "mail@Zo", 7, null],
    ["% inside a word", "a%Зо", 4, null],
    ["% right after a number and blanks", "скидка 50 %", 11, null],
    ["no mark", "просто текст", 5, null],
  ])("%s", (_, text, caret, want) => {
    const got = typedTag(text, caret);
    if (want === null) expect(got).toBeNull();
    else expect(got).toMatchObject(want);
  });

  it.each<[string, number, string | null, boolean]>([
    ["", 3, null, true],
    ["1", 12, null, true],
    ["1", 2, null, false],
    ["зо", 1, "Зонтик", true],
    ["ima", 5, "Зонтик", true],
    ["image5", 5, null, true],
    ["image5", 6, null, false],
    ["ко", 0, "Кот", true],
    ["ima", 0, "Кот", false],
  ])("typed %j matches position %i named %j: %s", (word, n, name, want) => {
    expect(tagMatches(word, n, name)).toBe(want);
  });

  it.each<[string, string, [number, number], string, string, number]>([
    ["glued on both sides", "ab", [1, 1], "@Кот", "a @Кот b", 7],
    ["blanks already there", "a  b", [2, 2], "@Кот", "a @Кот b", 6],
    ["at the start of an empty text", "", [0, 0], "@Кот", "@Кот ", 5],
    ["over a selection", "a XX b", [2, 4], "@Кот", "a @Кот b", 6],
  ])("insertAtCaret %s", (_, text, range, insert, want, caret) => {
    expect(insertAtCaret(text, range, insert)).toEqual({ text: want, caret });
  });

  it.each<[string, string, number, string, number]>([
    ["at the end", "кот @Зо", 7, "кот @Зонтик ", 12],
    ["before a blank", "@Зо и", 3, "@Зонтик и", 7],
    ["before a word", "@Зоx", 3, "@Зонтик x", 8],
  ])("a completion chosen %s replaces the typed word", (_, text, caret, want, at) => {
    expect(completeTag(text, typedTag(text, caret)!, "@Зонтик")).toEqual({ text: want, caret: at });
  });
});

describe("checkTagName", () => {
  it("words every refusal", () => {
    const whys = ["space", "start", "chars", "long", "image", "dup", "empty", "set_empty", "set_dup"] as const;
    const texts = whys.map(nameWhyText);
    expect(texts.filter((x) => /^(tags|el)\./u.test(x))).toEqual([]);
    expect(texts[3]).toBe("Не длиннее 24 знаков");
  });

  it.each<[string, string[], string | undefined, string]>([
    ["@@ Зонтик ", [], undefined, "Зонтик"],
    ["", [], undefined, ""],
    ["two words", [], "space", "two words"],
    ["1cat", [], "start", "1cat"],
    ["_cat", [], "start", "_cat"],
    ["cat-dog", [], "chars", "cat-dog"],
    ["a".repeat(24), [], undefined, "a".repeat(24)],
    ["a".repeat(25), [], "long", "a".repeat(25)],
    ["Ё".repeat(25), [], "long", "Ё".repeat(25)],
    ["Image5", [], "image", "Image5"],
    ["image", [], "image", "image"],
    ["image5x", [], "image", "image5x"],
    ["imagery", [], undefined, "imagery"],
    ["кот", ["Пёс", "КОТ"], "dup", "кот"],
  ])("%j with %j taken", (name, taken, why, stored) => {
    expect(checkTagName(name, taken)).toEqual({ ok: why === undefined, name: stored, ...(why ? { why } : {}) });
  });
});

const el = (name: string, key = name) => ({ key, name });

describe("routeElements", () => {
  const base = { style: "tag", refNames: ["", "", ""], sentRefs: [1, 2, 3], max: 4 };

  it("sends the elements that fit, in order of their tags, and reports the rest as overflow", () => {
    const r = routeElements({ ...base, text: "@Пёс рядом с @Кот, снова @Пёс, @Image2", elements: [el("Кот"), el("Пёс"), el("Мышь")] });
    expect(r.activated.map((e) => e.name)).toEqual(["Пёс", "Кот"]);
    expect([r.going.map((e) => e.name), r.overflow.map((e) => e.name)]).toEqual([["Пёс"], ["Кот"]]);
    expect([r.sent, r.count, r.text]).toEqual([[1, 2, 3, 5], 4, "@Image4 рядом с @Image?, снова @Image4, @Image2"]);
    expect(routeMessage(r, "", 4)).toBe(
      "Эта модель принимает не больше 4 картинок: не поместятся @Кот. Уберите тег или отключите лишний референс",
    );
  });

  it("reaches elements only by name, never by a number past the references", () => {
    const r = routeElements({ ...base, text: "@Image4 @Image5", elements: [el("Кот")] });
    expect([r.activated, r.sent, r.text]).toEqual([[], [1, 2, 3], "@Image? @Image?"]);
    expect(tagMarks("@Image3", { style: "tag", label: "", refs: [{}, {}], elements: [{ name: "Кот", going: true }] })[0]!.state).toBe("lost");
  });

  it("lets a dropped element make room for the next one and sends untagged elements nowhere", () => {
    const r = routeElements({ ...base, text: "@Кот и @Пёс", elements: [el("Кот"), el("Пёс"), el("Мышь")], drop: ["Кот"] });
    expect([r.going.map((e) => e.name), r.overflow, r.count]).toEqual([["Пёс"], [], 4]);
  });

  it("turns a name borne twice into a conflict; the first one keeps its place", () => {
    const r = routeElements({
      ...base,
      refNames: ["Зонтик"],
      sentRefs: [1],
      text: "@Кот под @Зонтик",
      elements: [el("Кот", "s1:a"), el("кот", "s2:b"), el("ЗОНТИК", "s2:c")],
    });
    expect(r.conflicts).toEqual(["кот", "ЗОНТИК"]);
    expect(r.going.map((e) => e.key)).toEqual(["s1:a"]);
    expect(r.text).toBe("@Image2 под @Image1");
    expect(routeMessage(r, "X", 4)).toMatch(/^Конфликт имён: @кот, @ЗОНТИК есть/u);
  });

  it("in frame mode ignores elements but still reports conflicts", () => {
    const r = routeElements({ ...base, style: "none", text: "@Кот @Image1", elements: [el("Кот"), el("кот")] });
    expect([r.framesIgnored, r.conflicts, r.going, r.text, r.sent]).toEqual([true, ["кот"], [], "@Кот @Image1", [1, 2, 3]]);
  });

  it("without elements only rewrites the text; a model with no room sends none", () => {
    expect(routeElements({ ...base, style: "phrase", sentRefs: [3], text: "@Image3", elements: [] })).toMatchObject({ text: "reference image 1", sent: [3], count: 1 });
    const full = routeElements({ ...base, max: 2, text: "@Кот", elements: [el("Кот")] });
    expect([full.going, full.overflow.map((e) => e.name), full.count]).toEqual([[], ["Кот"], 3]);
  });
});

// --- element sets ---------------------------------------------------------

const doc = (sets: unknown[] = [], tombs: unknown[] = []): KestrixDocument => ({
  ...defaultDocument(),
  media: [{ id: "m9", name: "фон-2.png" }],
  elementSets: sets,
  elementTombs: tombs,
});

describe("elements a model node sees", () => {
  it("takes each node's active set once, in wiring order, and skips muted nodes", () => {
    const d = doc([
      { id: "s1", projectId: "p", name: "A", items: [{ id: "i1", mediaId: "m1", name: "Кот" }] },
      { id: "s2", projectId: "p", name: "B", items: [{ id: "i2", mediaId: "m2", name: "Пёс" }] },
      { id: "s3", projectId: "p", name: "C", items: [{ id: "i3", mediaId: "m3", name: "Мышь" }] },
    ]);
    expect([activeSetOf({ sets: ["s2", "s1"] }), activeSetOf({ sets: ["s2"], active: "gone" }), activeSetOf({})]).toEqual(["s2", "s2", null]);
    const seen = elementsOfNodes(d, [{ sets: ["s1", "s2"], active: "s2" }, { sets: ["s2"] }, { sets: ["s3"], mute: true }, { sets: ["s1"] }]);
    expect(seen.map((e) => [e.key, e.name, e.mediaId])).toEqual([
      ["s2:i2", "Пёс", "m2"],
      ["s1:i1", "Кот", "m1"],
    ]);
    expect(elementPicture(seen[0]!)).toEqual({ src: "library://m2", name: "@Пёс" });
  });
});

describe("element set operations", () => {
  it("names new sets by the first free number and checks set names", () => {
    let d = doc([{ id: "x", projectId: "p", name: "набор 1", items: [] }]);
    const a = setCreate(d, "p");
    d = a.data;
    expect(setById(d, a.id)).toMatchObject({ name: "Набор 2", projectId: "p", items: [] });
    expect(setCreate(d, "other").data.elementSets.at(-1)).toMatchObject({ name: "Набор 1" });
    expect([setNameCheck(d, "p", "  "), setNameCheck(d, "p", "НАБОР 2"), setNameCheck(d, "p", "Набор 2", a.id), setNameCheck(d, "q", "Набор 2")]).toEqual([
      { ok: false, name: "", why: "empty" },
      { ok: false, name: "НАБОР 2", why: "dup" },
      { ok: true, name: "Набор 2" },
      { ok: true, name: "Набор 2" },
    ]);
  });

  it("adds pictures once, naming them from the given name, the file or the media row", () => {
    const start = setCreate(doc(), "p");
    const { data, ids } = setAdd(start.data, start.id, [
      { mediaId: "m1", name: "@Кот" },
      { mediaId: "m1", name: "Again" },
      { mediaId: "m2", name: "кот", fileName: "ёлка.png" },
      { mediaId: "m3", name: "Image2", fileName: "ёлка.png" },
      { mediaId: "m9" },
    ]);
    expect(ids).toHaveLength(4);
    expect(setById(data, start.id)!.items.map((i) => [i.mediaId, i.name])).toEqual([
      ["m1", "Кот"],
      ["m2", "ёлка"],
      ["m3", "ёлка1"],
      ["m9", "фон_2"],
    ]);
    expect(setAdd(data, start.id, [{ mediaId: "m1" }]).ids).toEqual([]);
    expect(usesOfMedia(data, "m2")).toEqual([{ setId: start.id, setName: "Набор 1", name: "ёлка", projectId: "p" }]);
  });

  it("puts dropped pictures into the node's active set, making and opening a set when none is open", () => {
    const d = doc([
      { id: "s1", projectId: "p", name: "A", items: [{ id: "i1", mediaId: "m1", name: "Кот" }] },
      { id: "s2", projectId: "p", name: "B", items: [] },
    ]);
    const into = elementsDrop(d, "p", { sets: ["s1", "s2"], active: "s1" }, [{ mediaId: "m1" }, { mediaId: "m2", fileName: "пёс.png" }]);
    expect([into.setId, into.tabs, into.added]).toEqual(["s1", null, 1]);
    expect(setById(into.data, "s1")!.items.map((i) => i.name)).toEqual(["Кот", "пёс"]);
    // Tabs of deleted sets do not count as open.
    const made = elementsDrop(d, "p", { sets: ["gone"], active: "gone" }, [{ mediaId: "m9" }]);
    expect(made.tabs).toEqual({ sets: [made.setId], active: made.setId });
    expect(setById(made.data, made.setId)).toMatchObject({ name: "Набор 1", projectId: "p", items: [{ mediaId: "m9", name: "фон_2" }] });
    expect(elementsDrop(d, "p", { sets: ["s1"] }, [{ mediaId: "m1" }])).toMatchObject({ added: 0, tabs: null });
  });

  it("renames and removes with new revisions and tombstones; a refused name changes nothing", () => {
    const start = setCreate(doc(), "p");
    const added = setAdd(start.data, start.id, [{ mediaId: "m1", name: "Кот" }, { mediaId: "m2", name: "Пёс" }]);
    const [cat, dog] = added.ids as [string, string];
    const before = setById(added.data, start.id)!;
    expect(itemRename(added.data, start.id, cat, "пёс")).toBe(added.data);
    expect(itemRename(added.data, start.id, cat, "")).toBe(added.data);
    const renamed = itemRename(setRename(added.data, start.id, " Герои "), start.id, cat, "Котик");
    const after = setById(renamed, start.id)!;
    expect([after.name, after.items[0]!.name]).toEqual(["Герои", "Котик"]);
    expect(after.rev!).toBeGreaterThan(before.rev!);
    expect(after.items[0]!.rev!).toBeGreaterThan(before.items[0]!.rev!);
    const removed = itemRemove(renamed, start.id, dog);
    expect(setById(removed, start.id)!.items.map((i) => i.id)).toEqual([cat]);
    expect((removed.elementTombs as Rec[]).map((t) => t.id)).toEqual([dog]);
    const deleted = setDelete(removed, start.id);
    expect(setsOfProject(deleted, "p")).toEqual([]);
    expect((deleted.elementTombs as Rec[]).map((t) => t.id).sort()).toEqual([cat, dog, start.id].sort());
  });

  it("replaces a project's sets, leaving tombstones for what went, and drops media from every set", () => {
    const d = doc([
      { id: "s1", projectId: "p", name: "A", items: [{ id: "i1", mediaId: "m1", name: "Кот" }, { id: "i2", mediaId: "m2", name: "Пёс" }] },
      { id: "s2", projectId: "p", name: "B", items: [] },
      { id: "s3", projectId: "q", name: "C", items: [{ id: "i3", mediaId: "m1", name: "Кот" }] },
    ]);
    const replaced = setsReplace(d, "p", [{ id: "s1", name: "A", items: [{ id: "i1", mediaId: "m1", name: "Кот" }] }]);
    expect((replaced.elementTombs as Rec[]).map((t) => t.id).sort()).toEqual(["i2", "s2"]);
    expect(setsOfProject(replaced, "q")).toHaveLength(1);
    const gone = mediaRemoved(replaced, "m1");
    expect(usesOfMedia(gone, "m1")).toEqual([]);
    expect((gone.elementTombs as Rec[]).map((t) => t.id).sort()).toEqual(["i1", "i2", "i3", "s2"]);
  });

  it("keeps a tomb list without living ids, one per id, newest first and at most 5000", () => {
    const many = Array.from({ length: 6000 }, (_, i) => ({ id: `t${i}`, rev: i + 1 }));
    const d = doc([{ id: "s1", projectId: "p", name: "A", items: [] }], [...many, { id: "t5999", rev: 1 }, { id: "t5998", rev: 99999 }]);
    const tombs = setRename(d, "s1", "B").elementTombs as Rec[];
    expect(tombs).toHaveLength(5000);
    expect(tombs.slice(0, 3)).toEqual([{ id: "t5998", rev: 99999 }, { id: "t5999", rev: 6000 }, { id: "t5997", rev: 5998 }]);
    // An id that lives again loses its tombstone.
    const back = setsReplace(doc([], [{ id: "s9", rev: 5 }]), "p", [{ id: "s9", name: "A", items: [] }]);
    expect(back.elementTombs).toEqual([]);
  });
});

describe("setsMerge of two copies edited apart", () => {
  it("keeps what either copy deleted deleted and takes the later of two edits", () => {
    // Both copies start from one set; the document then deletes Пёс and the
    // whole set "Фоны", the work file renames Кот and adds Мышь.
    const common = { id: "s1", projectId: "p", name: "Герои", rev: 10 };
    const local = doc(
      [{ ...common, items: [{ id: "i1", mediaId: "m1", name: "Кот", rev: 10 }] }],
      [{ id: "i2", rev: 30 }, { id: "s2", rev: 30 }, { id: "i9", rev: 30 }],
    );
    const incoming = [
      {
        ...common,
        name: "Герои 2",
        rev: 20,
        items: [
          { id: "i1", mediaId: "m1", name: "Котик", rev: 20 },
          { id: "i2", mediaId: "m2", name: "Пёс", rev: 10 },
          { id: "i3", mediaId: "m3", name: "Мышь", rev: 25 },
          { id: "i4", mediaId: "", name: "Пусто" },
        ],
      },
      { id: "s2", name: "Фоны", rev: 10, items: [] },
      { id: "s3", name: "", items: [{ id: "i9", mediaId: "m9", name: "Поздно", rev: 40 }, { id: "i8", name: "Нет картинки" }] },
    ];
    const out = setsMerge(local.elementSets, "p", incoming, local.elementTombs) as Rec[];
    expect(out.map((s) => [s.id, s.name, s.projectId])).toEqual([
      ["s1", "Герои 2", "p"],
      ["s3", "Набор", "p"],
    ]);
    expect((out[0]!.items as Rec[]).map((i) => i.name)).toEqual(["Котик", "Мышь"]);
    // An edit made after the deletion brings the element back.
    expect((out[1]!.items as Rec[]).map((i) => i.name)).toEqual(["Поздно"]);
  });
});
