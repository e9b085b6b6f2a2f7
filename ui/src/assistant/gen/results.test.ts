import { beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, Rec } from "../../core/model/types";

const imports: { owner: string; name: string; path: string }[] = [];
const folders: string[] = [];
const deletes: { owner: string; name: string }[] = [];
let hash = "h1";

vi.mock("../../core/native/storage", async (original) => ({
  ...(await original<typeof import("../../core/native/storage")>()),
  filesApi: {
    ensureFolder: async (id: string) => {
      folders.push(id);
      return `/root/${id}`;
    },
    importAttachment: async (owner: string, name: string, path: string) => {
      // As on disk: a taken name gets a free one.
      const taken = imports.filter((i) => i.owner === owner && i.name === name).length;
      imports.push({ owner, name, path });
      return { name: taken ? `${name} (${taken + 1})` : name, size: 1234, hash };
    },
    deleteAttachment: async (owner: string, name: string) => void deletes.push({ owner, name }),
  },
}));
vi.mock("../../core/media/refs", async (original) => ({
  ...(await original<typeof import("../../core/media/refs")>()),
  getMediaPath: async (ref: string) => `/store/${ref.replace(/^[a-z-]+:\/\//, "")}`,
}));

const { storeGenerated, storeTranscript } = await import("./results");

function storeOf(doc: KestrixDocument) {
  const box = { doc };
  return { box, store: { doc: () => box.doc, save: (change: (d: KestrixDocument) => KestrixDocument) => void (box.doc = change(box.doc)) } };
}

function fixture(): KestrixDocument {
  return {
    ...defaultDocument(),
    projects: [
      { id: "top", name: "Студия", parentId: null },
      { id: "p1", name: "Ролик", parentId: "top" },
    ],
    tasks: [{ id: "t1", title: "Монтаж", projectId: "p1" }],
    notes: [{ id: "n1", title: "Идеи" }],
  } as unknown as KestrixDocument;
}

const AT = new Date(2025, 2, 4, 9, 7);

beforeEach(() => {
  imports.length = 0;
  folders.length = 0;
  deletes.length = 0;
  hash = "h1";
});

describe("storeGenerated", () => {
  it.each([
    ["Veo 3.1: fast", "video", "/tmp/out/clip", "Veo 3.1- fast 2025-03-04 09-07.mp4"],
    ['a/b\\c*?"<>|d', "video", "/tmp/x.WEBM?sig=1", "a-b-c-d 2025-03-04 09-07.webm"],
    ["  ", "audio", "/tmp/voice.wav", "звук 2025-03-04 09-07.wav"],
    ["", "video", "/tmp/v", "ролик 2025-03-04 09-07.mp4"],
    ["gpt-image", "image", "/tmp/p.png", "gpt-image 2025-03-04 09-07.png"],
  ] as const)("names %j (%s) from %s as %s", async (model, kind, ref, name) => {
    const { store } = storeOf(fixture());
    const out = await storeGenerated({ object: { id: "t1", projectId: "p1" }, ref, model, kind, at: AT, store });
    expect(out?.fresh).toBe(true);
    expect(imports).toEqual([{ owner: "p1", name, path: ref }]);
  });

  it("files a fresh row in the project's Генерации folder, its parents' folders made first", async () => {
    const { box, store } = storeOf(fixture());
    const out = await storeGenerated({ object: { id: "t1", projectId: "p1" }, ref: "local-media://ab/cd.mp4", model: "Veo", kind: "video", at: AT, store });
    expect(folders).toEqual(["top", "p1"]);
    expect(imports[0]!.path).toBe("/store/ab/cd.mp4");
    const folder = (box.doc.mediaFolders as Rec[]).find((f) => f.name === "Генерации")!;
    expect(folder).toMatchObject({ projectId: "p1", parentId: null });
    expect(out?.row).toMatchObject({ projectId: "p1", ownerId: "p1", homeId: "t1", folderId: folder.id, type: "video/mp4", size: 1234, hash: "h1", thumb: null });
    expect(box.doc.media).toContainEqual(out!.row);
  });

  it("gives back the row of the same content, and a second result goes into the same folder", async () => {
    const { box, store } = storeOf(fixture());
    const args = { object: { id: "t1", projectId: "p1" }, ref: "/tmp/a.mp4", model: "Veo", kind: "video" as const, at: AT, store };
    const first = await storeGenerated(args);
    const again = await storeGenerated(args);
    expect(again).toEqual({ row: first!.row, fresh: false });
    // The second copy's name is dropped, the first row's file is left alone.
    expect(deletes).toEqual([{ owner: "p1", name: `${first!.row.name} (2)` }]);
    hash = "h2";
    const other = await storeGenerated(args);
    expect(other?.fresh).toBe(true);
    expect(box.doc.media).toHaveLength(2);
    expect(box.doc.mediaFolders).toHaveLength(1);
    expect(other!.row.folderId).toBe(first!.row.folderId);
  });

  it("keeps a library item as it is, and stores nothing without a project or a file", async () => {
    const doc = { ...fixture(), media: [{ id: "m9", projectId: "p1", name: "x.mp4" }] } as unknown as KestrixDocument;
    const { store } = storeOf(doc);
    const kept = await storeGenerated({ object: { id: "t1", projectId: "p1" }, ref: "library://m9", model: "", kind: "video", store });
    expect(kept).toEqual({ row: doc.media[0], fresh: false });
    expect(await storeGenerated({ object: { id: "n1" }, ref: "/tmp/a.mp4", model: "", kind: "video", store })).toBeNull();
    expect(await storeGenerated({ object: { id: "t1", projectId: "p1" }, ref: "https://cdn.example/a.mp4", model: "", kind: "video", store })).toBeNull();
    expect(await storeGenerated({ object: null, ref: "/tmp/a.mp4", model: "", kind: "video", store })).toBeNull();
    expect(imports).toEqual([]);
  });

  it("stores into a project given as the object itself", async () => {
    const { store } = storeOf(fixture());
    const out = await storeGenerated({ object: { id: "p1", parentId: "top" }, ref: "/tmp/a.mp3", model: "Suno", kind: "audio", at: AT, store });
    expect(out?.row).toMatchObject({ projectId: "p1", homeId: "p1", type: "audio/mpeg" });
  });
});

describe("storeTranscript", () => {
  it("makes a notes page owned by the object, then appends to the page it is given", () => {
    const { box, store } = storeOf(fixture());
    const made = storeTranscript({ object: { id: "t1" }, text: "первая строка", at: AT, store });
    expect(made?.fresh).toBe(true);
    const page = box.doc.pages.find((p) => p.id === made!.pageId)!;
    expect(page).toMatchObject({ ownerKind: "task", ownerId: "t1", title: "Расшифровка 2025-03-04 09-07" });
    const more = storeTranscript({ object: { id: "t1" }, text: "вторая", pageId: made!.pageId, store });
    expect(more).toEqual({ pageId: made!.pageId, fresh: false });
    expect(box.doc.pages).toHaveLength(1);
    expect(box.doc.pages[0]!.content).toMatch(/первая строка.*вторая/);
  });

  it.each([
    [{ id: "n1" }, "note"],
    [{ id: "p1" }, "project"],
    [{ id: "u7" }, "unit"],
  ])("owns the page by the object's kind: %j is a %s", (object, kind) => {
    const { box, store } = storeOf(fixture());
    storeTranscript({ object, text: "x", pageId: "gone", store });
    expect(box.doc.pages[0]).toMatchObject({ ownerKind: kind, ownerId: object.id });
  });

  it("keeps nothing for an empty text or no object", () => {
    const { box, store } = storeOf(fixture());
    expect(storeTranscript({ object: { id: "t1" }, text: "  ", store })).toBeNull();
    expect(storeTranscript({ object: null, text: "x", store })).toBeNull();
    expect(box.doc.pages).toEqual([]);
  });
});
