import { beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../core/model/defaults";
import type { KestrixDocument, Rec } from "../core/model/types";
import { disk } from "../core/units/testDisk";

vi.mock("../core/native/workFiles", async () => ({ workFileApi: (await import("../core/units/testDisk")).fakeWorkFileApi }));
vi.mock("../core/native/storage", async () => ({ storageApi: { pathsExist: (await import("../core/units/testDisk")).fakePathsExist } }));

const { mediaUsage, removeMediaEverywhere, usesIn } = await import("./mediaUsage");
const { resetHomeState } = await import("../core/units/homes");
const { normalizeUnit } = await import("../core/units/unitRule");

const REF = "library://m1";
const json = (v: unknown) => JSON.stringify(v);

const canvas = {
  v: 2,
  items: [
    { id: "i1", kind: "img", src: REF },
    { id: "i2", kind: "rect", fill: { on: true, type: "picture", src: REF, scale: 2 } },
    { id: "i3", kind: "gen", results: [{ src: "library://m0" }, { src: REF }, { src: "library://m2" }], pick: 1 },
    { id: "i4", kind: "img", src: "library://m2" },
  ],
  comments: [{ id: "c1", attachments: [{ id: "a1", kind: "file", ref: REF, name: "x" }, { id: "a2", kind: "file", ref: "library://m2", name: "y" }] }],
};
const edit = {
  sources: [{ id: "s1", mediaId: "m1" }, { id: "s2", mediaId: "m2" }],
  timelines: [
    {
      id: "comp",
      clips: [{ id: "k1", sourceId: "s1" }, { id: "k2", sourceId: "s2" }, { id: "k3", sourceId: "s2" }],
      transitions: [{ id: "t1", aId: "k1", bId: "k2" }, { id: "t2", aId: "k2", bId: "k3" }],
    },
  ],
};
const scene = { v: 1, objects: [{ id: "o1", mediaId: "m2" }, { id: "o2", mediaId: "m1" }], activeId: "o2" };

function doc(): KestrixDocument {
  const d = defaultDocument();
  return {
    ...d,
    tasks: [
      {
        id: "T",
        title: "Ролик",
        tabs: [
          { id: "f", type: "files", content: json([{ id: "e1", kind: "ref", mediaId: "m1" }, { id: "e2", kind: "link", url: "https://x" }]) },
          { id: "c", type: "canvas", content: json(canvas) },
        ],
      },
    ],
    notes: [{ id: "N", title: "", tabs: [{ id: "e", type: "edit", content: edit }] }],
    spaces: [{ id: "S", name: "Доска", content: json({ v: 2, items: [{ id: "x", kind: "rect", fill: { src: REF } }] }) }],
    pages: [
      {
        id: "P",
        title: "Бриф",
        content: json([{ type: "paragraph", children: [{ type: "image", props: { url: REF } }, { type: "image", props: { url: "library://m2" } }] }]),
        parentId: null,
        ownerKind: "task",
        ownerId: "T",
        createdAt: null,
        updatedAt: null,
      },
    ],
    elementSets: [{ id: "E", name: "Логотипы", rev: 2, items: [{ id: "el1", mediaId: "m1", name: "Лого", rev: 1 }, { id: "el2", mediaId: "m2", name: "Знак" }] }],
    units: [normalizeUnit({ id: "U", name: "Клип", root: "/w/U", file: "/w/U/U.qnd", layout: "type", asleep: true, tabs: [] })],
    media: [{ id: "m1", name: "a.png" }, { id: "m2", name: "b.png" }],
  };
}

function sleepingHome(): void {
  disk.files.set("/w/U/U.qnd", {
    "manifest.json": json({ v: 2, kind: "qn-unit", id: "U", name: "Клип", layout: "type" }),
    "areas/three.json": json([{ id: "th", type: "three", name: "Сцена 1", content: json(scene) }]),
  });
}

beforeEach(() => {
  disk.reset();
  resetHomeState();
});

describe("where a media row is used", () => {
  it("lists every kind of use, sleeping homes included, with their names", async () => {
    sleepingHome();
    const answer = await mediaUsage(doc(), "m1");
    expect(answer.ok).toBe(true);
    const uses = answer.ok ? answer.uses : [];
    expect(uses.map((u) => [u.kind, u.label])).toEqual([
      ["files", "Ролик"],
      ["edit", "Без названия"],
      ["three", "задача «Клип» · 3D"],
      ["board", "Доска"],
      ["page", "Бриф"],
      ["element", "«Лого» в наборе «Логотипы»"],
    ]);
    expect(usesIn(doc(), new Set(["nothing"]))).toEqual([]);
  });

  it("refuses to answer when a sleeping home cannot be read", async () => {
    const answer = await mediaUsage(doc(), "m1");
    expect(answer).toEqual({ ok: false, unreadable: [expect.objectContaining({ name: "Клип" })] });
  });
});

describe("removing a media row everywhere", () => {
  it("strips every use, keeps the rest, rewrites the sleeping home and drops the row", async () => {
    sleepingHome();
    const { doc: out } = await removeMediaEverywhere(doc(), ["m1"]);
    expect(out).not.toBeNull();
    const d = out!;
    expect(d.media.map((r) => r.id)).toEqual(["m2"]);
    const [files, board] = d.tasks[0]!.tabs as Rec[];
    expect(JSON.parse(files!.content as string)).toEqual([{ id: "e2", kind: "link", url: "https://x" }]);
    const c = JSON.parse(board!.content as string);
    expect(c.items.map((i: Rec) => i.id)).toEqual(["i2", "i3", "i4"]);
    expect(c.items[0].fill).toEqual({ on: true, type: "picture", scale: 2 });
    expect(c.items[1].results).toEqual([{ src: "library://m0" }, { src: "library://m2" }]);
    expect(c.items[1].pick).toBe(1); // the next result
    expect(c.comments[0].attachments.map((a: Rec) => a.id)).toEqual(["a2"]);
    const e = (d.notes[0]!.tabs as Rec[])[0]!.content as Rec;
    expect((e.sources as Rec[]).map((s) => s.id)).toEqual(["s2"]);
    const comp = (e.timelines as Rec[])[0]!;
    expect((comp.clips as Rec[]).map((k) => k.id)).toEqual(["k2", "k3"]);
    expect((comp.transitions as Rec[]).map((k) => k.id)).toEqual(["t2"]);
    expect(JSON.parse(d.spaces[0]!.content as string).items[0].fill).toEqual({});
    expect(JSON.parse(d.pages[0]!.content)[0].children).toEqual([{ type: "image", props: { url: "library://m2" } }]);
    expect((d.elementSets[0] as Rec).items).toEqual([{ id: "el2", mediaId: "m2", name: "Знак" }]);
    expect(d.elementTombs).toEqual([{ id: "el1", rev: expect.any(Number) }]);
    expect((d.elementTombs[0] as Rec).rev).toBeGreaterThan(1);
    const home = JSON.parse(disk.files.get("/w/U/U.qnd")!["areas/three.json"]!);
    expect(JSON.parse(home[0].content)).toMatchObject({ objects: [{ id: "o1", mediaId: "m2" }], activeId: "o1" });
    expect(usesIn(d, new Set(["m1"]))).toEqual([]);
  });

  it("changes nothing when a sleeping home cannot be read or written back", async () => {
    const unread = await removeMediaEverywhere(doc(), ["m1"]);
    expect(unread.doc).toBeNull();
    expect(unread.unreadable).toHaveLength(1);
    sleepingHome();
    disk.refuse.set("/w/U/U.qnd", "Permission denied (os error 13)");
    const unwritten = await removeMediaEverywhere(doc(), ["m1"]);
    expect(unwritten.doc).toBeNull();
    expect(unwritten.failed).toEqual([{ name: "Клип", why: expect.stringContaining("Permission denied") }]);
  });
});
