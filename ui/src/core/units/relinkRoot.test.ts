import { describe, expect, it } from "vitest";
import { defaultDocument } from "../model/defaults";
import type { KestrixDocument } from "../model/types";
import { relinkUnitRoot } from "./relinkRoot";

describe("relinkUnitRoot", () => {
  const doc: KestrixDocument = {
    ...defaultDocument(),
    units: [{ id: "u", root: "/old/Клип", file: "/old/Клип/Клип.qnd", saveVersion: { name: "Версия 2", path: "/old/Клип/Сохранения/Клип — Версия 2.qnd" } }],
    media: [{ id: "in", extPath: "/old/Клип/a.mp4" }, { id: "out", extPath: "/old/Клип2/b.mp4" }, { id: "none" }],
    reviews: [{ id: "r", versions: [{ src: "/old/Клип/Рендер/v1.mp4" }, { src: "/elsewhere/v2.mp4" }] }],
  };

  it("moves the root and every path under it, and nothing beside it", () => {
    const out = relinkUnitRoot(doc, "u", "/old/Клип", "/new/Клип");
    expect(out.units[0]).toMatchObject({ root: "/new/Клип", file: "/new/Клип/Клип.qnd", saveVersion: { path: "/new/Клип/Сохранения/Клип — Версия 2.qnd" } });
    expect(out.media.map((m) => m.extPath)).toEqual(["/new/Клип/a.mp4", "/old/Клип2/b.mp4", undefined]);
    expect(out.media[1]).toBe(doc.media[1]);
    expect((out.reviews[0]!.versions as { src: string }[]).map((v) => v.src)).toEqual(["/new/Клип/Рендер/v1.mp4", "/elsewhere/v2.mp4"]);
  });

  it.each([["the same root", "u", "/old/Клип"], ["an unknown unit", "x", "/new"]])("changes nothing for %s", (_, id, to) => {
    expect(relinkUnitRoot(doc, id, "/old/Клип", to)).toBe(doc);
  });
});
