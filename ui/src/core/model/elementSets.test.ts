import { describe, expect, it } from "vitest";
import { elementName, mergeElementSets, nextRev, readSets, readTombs } from "./elementSets";
import type { Rec } from "./types";

const item = (id: string, mediaId: string, name: string, rev?: number): Rec => ({ id, mediaId, name, ...(rev ? { rev } : {}) });
const set = (id: string, projectId: string | null, name: string, items: Rec[], rev?: number): Rec => ({ id, projectId, name, items, ...(rev ? { rev } : {}) });

describe("mergeElementSets", () => {
  const local = [
    set("s1", "u1", "Герои", [item("i1", "m1", "Hero", 5), item("i2", "m2", "Cat", 5)], 10),
    set("s9", "u2", "Чужой", [item("i9", "m9", "Other")]),
  ];

  it("takes a newer twin's name and items, keeps older local ones and leaves other tasks' sets alone", () => {
    const incoming = [set("s1", "u1", "Герои v2", [item("i1", "m1", "Hero2", 7), item("i2", "m2", "Old", 3)], 20)];
    const out = mergeElementSets(local, "u1", incoming, []) as Rec[];
    expect(out[0]).toMatchObject({ name: "Герои v2", rev: 20 });
    expect((out[0]!.items as Rec[]).map((i) => i.name)).toEqual(["Hero2", "Cat"]);
    expect(out[1]).toBe(local[1]);
    // An older twin changes neither the name nor the revision.
    const older = mergeElementSets(local, "u1", [set("s1", "u1", "Старое", [], 4)], []) as Rec[];
    expect(older[0]).toMatchObject({ name: "Герои", rev: 10 });
  });

  it("adds new items unless tombstoned or their picture is already in the set, renaming a taken name", () => {
    const incoming = [
      set("s1", "u1", "Герои", [item("i3", "m3", "Hero"), item("i4", "m1", "Dup"), item("i5", "m5", "Gone", 2), item("i6", "m6", "Back", 9)], 10),
    ];
    const tombs = [{ id: "i5", rev: 2 }, { id: "i6", rev: 8 }];
    const out = mergeElementSets(local, "u1", incoming, tombs) as Rec[];
    expect((out[0]!.items as Rec[]).map((i) => [i.id, i.name])).toEqual([
      ["i1", "Hero"],
      ["i2", "Cat"],
      ["i3", "Hero1"],
      ["i6", "Back"],
    ]);
  });

  it("adds a set new to the document under the task, unless a tombstone covers it", () => {
    const incoming = [set("s2", "other", "Фоны", [item("a", "m1", "Sky"), item("b", "m1", "Sky2")], 3), set("s3", "u1", "Удалён", [], 3)];
    const out = mergeElementSets(local, "u1", incoming, [{ id: "s3", rev: 3 }]) as Rec[];
    expect(out.map((s) => s.id)).toEqual(["s1", "s9", "s2"]);
    expect(out[2]).toMatchObject({ projectId: "u1", name: "Фоны" });
    expect((out[2]!.items as Rec[]).map((i) => i.id)).toEqual(["a"]);
  });
});

describe("elementName", () => {
  it.each<[string, string[], string]>([
    ["my hero-shot.png", [], "my_hero_shot"],
    ["12 Кот.jpg", [], "Кот"],
    ["!!!.png", [], "Element"],
    ["hero.png", ["HERO"], "hero1"],
    ["hero.png", ["hero", "hero1"], "hero2"],
    ["image.png", [], "imageaaa"],
    ["a_very_long_name_for_an_element.png", [], "a_very_long_name_for_"],
    ["my photo-1.png", [], "my_photo_1"],
    ["2024-shot.jpg", [], "shot"],
    ["ёлка.png", ["Ёлка"], "ёлка1"],
    ["Image5.png", [], "Element"],
    ["Image5.png", ["element"], "Element1"],
  ])("%s with %j taken gives %s", (file, taken, want) => {
    expect(elementName(file, taken, () => 0)).toBe(want);
  });
});

describe("reading the stored lists", () => {
  it("drops items without id, media or name, trims names and keeps only positive whole revisions", () => {
    const sets = readSets([
      null,
      { name: "no id" },
      { id: "s", projectId: "", name: "  ", rev: 0, extra: 1, items: [{ id: "a", mediaId: "m", name: " Кот ", rev: 2.5 }, { id: "b", name: "x" }, { mediaId: "m", name: "y" }, "z"] },
    ]);
    expect(sets).toEqual([{ id: "s", projectId: null, name: "Набор", extra: 1, items: [{ id: "a", mediaId: "m", name: "Кот" }] }]);
    expect(readTombs([{ id: "a", rev: 3 }, { id: "b" }, { rev: 4 }, 7])).toEqual([{ id: "a", rev: 3 }]);
  });
});

describe("nextRev", () => {
  it("never goes back, whatever the clock or the thing's own revision says", () => {
    const a = nextRev(0, 5_000_000_000_000);
    const b = nextRev(0, 1_000);
    const c = nextRev(9_000_000_000_000, 1_000);
    expect([b - a, c]).toEqual([1, 9_000_000_000_001]);
    expect(nextRev(0, 1_000)).toBe(c + 1);
  });
});
