import { describe, expect, it } from "vitest";
import { normalizeDocument } from "../core/model/normalize";
import { importProjectFile, readProjectFile } from "./projectFiles";

const file = {
  v: 1,
  kind: "qn-project",
  name: "Клип",
  media: [
    { id: "m1", name: "a.mp4", type: "video", rel: "Монтаж\\Исходники\\a.mp4", path: null },
    { id: "m2", name: null, type: "image", rel: null, path: "/elsewhere/b.png" },
    { id: "held", name: "c.png", rel: "c.png" },
  ],
  objects: [
    { id: "o1", title: "", tabs: [{ id: "e1", type: "edit", content: "{}" }] },
    { id: "o2", title: "Только текст", tabs: [{ id: "x", type: "text" }] },
  ],
};

describe("project files", () => {
  it.each([
    ['{"kind":"qn-project","v":2}', "файл проекта сохранён более новой версией QN Veduzade — чтобы не потерять данные, обновите программу"],
    ['{"kind":"other"}', "это не файл проекта"],
    ["[]", "это не файл проекта"],
  ])("refuses %s", async (body, why) => {
    await expect(readProjectFile("/p.qnproj", async () => body)).rejects.toThrow(why);
  });

  it("takes the folder above «Сохранения» as the root and brings the objects with work tabs in as notes", async () => {
    const doc = { ...normalizeDocument({}), media: [{ id: "held", extPath: "/x/c.png" }] };
    const path = "/home/u/Клип/Сохранения/Клип — Версия 2.qnproj";
    const { doc: next, notes } = await importProjectFile(file, path, doc, async (paths) => paths.map(() => false));
    expect(notes).toHaveLength(1);
    expect(notes[0]).toMatchObject({ title: "Клип", originalPath: "/home/u/Клип", mediaMode: "originals", saveVersion: { name: "Клип — Версия 2", path } });
    const rows = next.media.filter((r) => r.id !== "held");
    expect(rows.map((r) => [r.id, r.extPath, r.name, r.homeId])).toEqual([
      ["m1", "/home/u/Клип/Монтаж/Исходники/a.mp4", "a.mp4", notes[0]!.id],
      ["m2", "/elsewhere/b.png", "b.png", notes[0]!.id],
    ]);
    expect(next.media.filter((r) => r.id === "held")).toHaveLength(1);
    const plain = await importProjectFile(file, "/home/u/Клип/Клип.qnproj", doc, async (paths) => paths.map(() => false));
    expect(plain.notes[0]!.originalPath).toBe("/home/u/Клип");
  });
});
