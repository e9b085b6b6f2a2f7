import { beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument } from "../../core/model/types";
import { t } from "../../core/texts";
import type { BoardEditor } from "../board/editor";
import type { CanvasItem } from "../model/types";
import type { GenResult } from "../nodes/node";

const said: string[] = [];
let hash = "h-new";
const moved: [string, readonly string[]][] = [];
const revealed: string[] = [];

vi.mock("../../core/notices/toast", () => ({ toast: (m: string) => void said.push(m) }));
vi.mock("../../core/native/opener", () => ({ openerApi: { revealItemInDir: async (p: string) => void revealed.push(p) } }));
vi.mock("../../core/native/storage", async (original) => ({
  ...(await original<typeof import("../../core/native/storage")>()),
  filesApi: {
    ensureFolder: async (id: string) => `/root/${id}`,
    importAttachment: async (_owner: string, name: string) => ({ name, size: 10, hash }),
    deleteAttachment: async () => undefined,
  },
}));
vi.mock("../../core/media/refs", async (original) => ({
  ...(await original<typeof import("../../core/media/refs")>()),
  getMediaPath: async (ref: string) => `/store/${ref.replace(/^[a-z-]+:\/\//, "")}`,
}));

const { putResult, resultActions, runResultAction, sendToEdit, transcriptToNote } = await import("./resultActions");
const { noteLibraryRow } = await import("../../core/media/refs");

function storeOf(doc: KestrixDocument) {
  const box = { doc };
  return { box, store: { doc: () => box.doc, save: (change: (d: KestrixDocument) => KestrixDocument) => void (box.doc = change(box.doc)) } };
}

const fixture = (): KestrixDocument =>
  ({
    ...defaultDocument(),
    projects: [{ id: "p1", name: "Ролик", parentId: null }],
    tasks: [{ id: "t1", title: "Монтаж", projectId: "p1" }],
    mediaFolders: [{ id: "gen", name: "Генерации", projectId: "p1", parentId: null }],
    media: [
      { id: "m1", projectId: "p1", folderId: "gen", name: "a.png", hash: "h-old" },
      { id: "v1", projectId: "p1", folderId: "gen", name: "clip.mp4", hash: "h-clip" },
    ],
  }) as unknown as KestrixDocument;

interface Stub {
  imports: BoardEditor["imports"];
  patches: [string, Partial<CanvasItem>][];
  patchItem(id: string, patch: Partial<CanvasItem>): void;
}
const editorOf = (projectId: string | null, ownerId: string | null): Stub => {
  const stub: Stub = {
    imports: { projectId, ownerId, move: async (id, folder) => (moved.push([id, folder]), { path: `/root/${folder.join("/")}/${id}.png`, moved: true }) },
    patches: [],
    patchItem: (id, patch) => void stub.patches.push([id, patch]),
  };
  return stub;
};

beforeEach(() => {
  said.length = 0;
  moved.length = 0;
  revealed.length = 0;
  hash = "h-new";
});

describe("the result menu", () => {
  it.each([
    ["a picture", {}, {}, ["put", "copy", "reveal"]],
    ["a picture on a read-only board", {}, { readOnly: true }, ["copy", "reveal"]],
    ["an input shown in place of a result", {}, { input: true }, ["copy", "reveal"]],
    ["a video on a board that reaches the editor", { kind: "video" }, { editor: true }, ["put", "toEdit", "saveOut", "reveal"]],
    ["a video on a board that does not", { kind: "video" }, {}, ["put", "saveOut", "reveal"]],
    ["a sound on a read-only board", { kind: "audio" }, { readOnly: true, editor: true }, ["toEdit", "saveOut", "reveal"]],
  ])("of %s", (_name, extra, where, actions) => {
    expect(resultActions({ id: "r", src: "library://r", ...extra }, where)).toEqual(actions);
  });
});

describe("a picture put on the board", () => {
  it("moves its library item into the pictures folder and hands it to the host for the work's folder", async () => {
    const { box, store } = storeOf(fixture());
    const items: CanvasItem[] = [{ id: "M", type: "gen", kind: "model", x: 0, y: 0, w: 200, h: 100 }];
    let committed: CanvasItem[] = [];
    const editor = {
      ...editorOf("p1", "t1"),
      doc: () => ({ items }),
      newId: () => "new",
      board: { commit: (d: { items: CanvasItem[] }) => ((committed = d.items), true) },
    } as unknown as BoardEditor;
    putResult(editor, items[0]!, { id: "r", src: "library://m1", w: 10, h: 10 }, store);
    await Promise.resolve();
    expect(committed.at(-1)).toMatchObject({ type: "img", src: "library://m1" });
    const folder = (box.doc.mediaFolders as { id: string; name: string }[]).find((f) => f.name === "Картинки")!;
    expect(folder).toMatchObject({ projectId: "p1", parentId: null });
    expect(box.doc.media.find((m) => m.id === "m1")).toMatchObject({ folderId: folder.id });
    expect(moved).toEqual([["m1", ["Исходники", "Картинки"]]]);
    expect(said).toEqual([t("gen.added_to_canvas")]);
  });
});

describe("showing a result's file", () => {
  it.each([
    ["a library item where it lies now, after a put moved it", { src: "library://moved", path: "/root/p1/gen.png" }, "/root/p1/Исходники/Картинки/gen.png"],
    ["a file outside the library at its own path", { src: "local-media://x.png", path: "/store/x.png" }, "/store/x.png"],
  ])("finds %s", async (_name, r, where) => {
    noteLibraryRow({ id: "moved", projectId: "p1", extPath: "/root/p1/Исходники/Картинки/gen.png" });
    runResultAction("reveal", editorOf("p1", "t1") as unknown as BoardEditor, { id: "M", type: "gen" }, { id: "r", ...r });
    await vi.waitFor(() => expect(revealed).toEqual([where]));
  });
});

describe("sending to the editor's library", () => {
  const video = (extra: Partial<GenResult>): GenResult => ({ id: "r", src: "local-media://x.mp4", kind: "video", model: "Veo: fast", ...extra });
  it.each([
    ["a board of no project", null, video({}), t("aud.to_edit_no_project")],
    ["a result already in the library, without copying its file again", "p1", video({ src: "library://v1", path: "/store/v1.mp4" }), t("aud.to_edit_already")],
    ["a file whose content the library holds", "p1", video({ path: "/tmp/same.mp4" }), t("aud.to_edit_already"), "h-clip"],
  ])("reports %s", async (_name, projectId, r, message, sameHash?: string) => {
    if (sameHash) hash = sameHash;
    const { box, store } = storeOf(fixture());
    await sendToEdit(editorOf(projectId, "t1"), r, store);
    expect(said).toEqual([message]);
    expect(box.doc.media).toHaveLength(2);
  });

  it("imports a new file named after the model into the generations folder, and the second send finds it", async () => {
    const { box, store } = storeOf(fixture());
    const editor = editorOf("p1", "t1");
    await sendToEdit(editor, video({ path: "/tmp/clip.mp4" }), store);
    const row = box.doc.media.at(-1)!;
    expect(row).toMatchObject({ projectId: "p1", homeId: "t1", folderId: "gen", type: "video/mp4", hash: "h-new" });
    expect(String(row.name)).toMatch(/^Veo- fast \d{4}-\d\d-\d\d \d\d-\d\d\.mp4$/);
    expect(said).toEqual([t("aud.to_edit_done", { v0: row.name })]);
    await sendToEdit(editor, video({ path: "/tmp/clip.mp4" }), store);
    expect(said[1]).toBe(t("aud.to_edit_already"));
    expect(box.doc.media).toHaveLength(3);
  });
});

describe("a transcript into a note", () => {
  const node = (extra: Partial<CanvasItem> = {}): CanvasItem => ({ id: "M", type: "gen", kind: "model", transcript: "привет", ...extra });

  it("makes a page of the board's owner once and appends the next transcript to it", () => {
    const { box, store } = storeOf(fixture());
    const editor = editorOf("p1", "t1");
    transcriptToNote(editor, node(), store);
    const page = box.doc.pages.at(-1)!;
    expect(page).toMatchObject({ ownerKind: "task", ownerId: "t1" });
    expect(String(page.title)).toMatch(/^Расшифровка \d{4}-\d\d-\d\d \d\d-\d\d$/);
    expect(editor.patches).toEqual([["M", { notePageId: page.id }]]);
    transcriptToNote(editor, node({ transcript: "ещё", notePageId: page.id }), store);
    expect(box.doc.pages).toHaveLength(fixture().pages.length + 1);
    expect(JSON.stringify(box.doc.pages.at(-1)!.content)).toContain("ещё");
    expect(said).toEqual([t("aud.to_note_done"), t("aud.to_note_added")]);
  });

  it("makes a new page when the remembered one is gone, and says when the board has no owner", () => {
    const { box, store } = storeOf(fixture());
    const editor = editorOf("p1", "t1");
    transcriptToNote(editor, node({ notePageId: "gone" }), store);
    expect(editor.patches[0]![1].notePageId).toBe(box.doc.pages.at(-1)!.id);
    transcriptToNote(editorOf("p1", null), node(), store);
    expect(said).toEqual([t("aud.to_note_done"), t("aud.to_note_nowhere")]);
  });
});
