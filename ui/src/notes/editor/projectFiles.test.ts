import { describe, expect, it } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument } from "../../core/model/types";
import { fileBlockOf, projectFileRows } from "./projectFiles";

const doc = (items: unknown[]): KestrixDocument => ({ ...defaultDocument(), units: [{ id: "u1", name: "Ролик", items }] });
const file = (id: string, name: string, kind = "file") => ({ id, kind, name, media: `m-${id}` });

describe("project files for the picker", () => {
  const d = doc([file("a", "закат.mp4"), file("b", "Афиша.PNG"), file("c", "голос.wav", "gen"), { id: "s", kind: "solid", name: "Фон" }, file("d", "бриф.pdf")]);

  it.each([
    ["no work item", null, "", [], "Эта страница не принадлежит работе — «Проекта» у неё нет. Перетащите файл прямо в текст."],
    ["every file and generation by name", "u1", "", ["Афиша.PNG", "бриф.pdf", "голос.wav", "закат.mp4"], null],
    ["a search ignoring case", "u1", "афи", ["Афиша.PNG"], null],
    ["a search that finds nothing", "u1", "xyz", [], "Ничего не нашлось"],
  ])("%s", (_l, unit, search, names, note) => {
    const found = projectFileRows(d, unit, search);
    expect(found.rows.map((r) => r.name)).toEqual(names);
    expect(found.note).toBe(note);
  });

  it("says the project has no files yet, and keeps to 60 rows", () => {
    expect(projectFileRows(doc([{ id: "s", kind: "solid", name: "Фон" }]), "u1", "").note).toBe("В «Проекте» пока нет файлов");
    const many = doc(Array.from({ length: 70 }, (_, i) => file(`f${i}`, `кадр ${String(i).padStart(2, "0")}.png`)));
    expect(projectFileRows(many, "u1", "").rows).toHaveLength(60);
  });

  it.each([
    ["закат.mp4", "video"],
    ["Афиша.PNG", "image"],
    ["голос.wav", "audio"],
    ["бриф.pdf", "file"],
  ])("%s becomes a %s block naming its media row", (name, type) => {
    const item = projectFileRows(d, "u1", name).rows[0]!;
    expect(fileBlockOf(item)).toEqual({ type, props: { url: `library://${item.media}`, name } });
  });
});
