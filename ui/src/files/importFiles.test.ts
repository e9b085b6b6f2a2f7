// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";
import { count, diskInvoke, fakeDisk, unitDoc, type FakeDisk } from "./testDisk";

const invoke = vi.fn();
vi.mock("../core/bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  invokeBinary: async () => "raw",
  listen: async () => () => undefined,
  postPageMessage: () => undefined,
}));

const videoStill = vi.fn(async (): Promise<Blob | null> => new Blob([new Uint8Array([9])], { type: "image/jpeg" }));
vi.mock("./videoFrames", () => ({ videoStill: (...a: unknown[]) => (videoStill as (...x: unknown[]) => unknown)(...a) }));

const { genMeta, importedIds, importFilesReport } = await import("./importFiles");
const { copiesSettled } = await import("./copyQueue");

let disk: FakeDisk;
beforeEach(() => {
  disk = fakeDisk({ "/in/a.png": 4 }, 1e12);
  invoke.mockReset();
  invoke.mockImplementation(diskInvoke(disk));
});
const png = (name = "a.png") => new File([new Uint8Array([1, 2, 3, 4])], name, { type: "image/png" });
const noPaths = async () => null;

describe("importFilesReport", () => {
  it("takes dropped files by their real paths when the host tells them", async () => {
    const { store, unit, doc } = unitDoc();
    const answer = await importFilesReport(unit, [png()], null, { store, dropPaths: async () => ["/in/a.png"] });
    expect(answer.results).toEqual([{ path: "a.png", id: answer.rows[0]!.id }]);
    await copiesSettled();
    expect(doc().media[0]).toMatchObject({ copiedFrom: "/in/a.png", extPath: "/work/u1/Исходники/Картинки/a.png" });
    expect(count(disk, "upload_begin")).toBe(0);
  });

  it("uploads the bytes into the kind folder when the paths do not come", async () => {
    const { store, unit, doc } = unitDoc();
    const answer = await importFilesReport(unit, [png()], null, { store, dropPaths: noPaths });
    expect(disk.calls.find(([c]) => c === "upload_finish_put")![1]).toMatchObject({
      dir: "/work/u1/Исходники/Картинки",
      name: "a.png",
      size: 4,
    });
    expect(doc().media).toEqual([expect.objectContaining({ id: answer.rows[0]!.id, extPath: "/work/u1/Исходники/Картинки/a.png" })]);
  });

  it("writes a generated picture fresh, with its side file of the prompt", async () => {
    const { store, unit, doc } = unitDoc();
    const gen = { prompt: "кот", model: "m1", price: 0.04, at: "2026-01-02T00:00:00.000Z" };
    await importFilesReport(unit, [png("g.png")], "Генерации", { store, fresh: true, gen });
    const puts = disk.calls.filter(([c]) => c === "projfs_put").map(([, a]) => a);
    expect(puts[0]).toMatchObject({ dir: "/work/u1/Генерации", name: "g.png", fresh: true });
    expect(puts[1]).toMatchObject({ dir: "/work/u1/Генерации", name: "g.png.json", fresh: false });
    const side = JSON.parse(Buffer.from(String(puts[1]!.base64Data), "base64").toString("utf8"));
    expect(side).toEqual({ file: "g.png", ...gen });
    expect(doc().media[0]!.gen).toEqual(gen);
  });

  it("without a work folder stores attachments of the object, one row per stored file", async () => {
    const { store, doc } = unitDoc();
    store.save((d) => ({ ...d, tasks: [{ id: "t1", title: "Бриф" }] }));
    const task = doc().tasks[0]!;
    const doc1 = await importFilesReport(task, [new File(["x"], "brief.pdf")], null, { store });
    const doc2 = await importFilesReport(task, [new File(["x"], "brief.pdf")], null, { store });
    expect(disk.calls.find(([c]) => c === "ensure_folder")![1]).toEqual({ objectId: "t1", name: "Бриф", parentId: null });
    expect(doc1.rows[0]).toMatchObject({ projectId: "t1", ownerId: "t1", homeId: "t1", name: "brief.pdf", hash: "h-brief.pdf" });
    expect(doc2.rows).toEqual([]);
    expect(doc2.results[0]!.id).toBe(doc1.rows[0]!.id);
    expect(doc().media).toHaveLength(1);
  });
});

describe("importedIds", () => {
  it("answers one id per file in order, a file the library holds with its row's id, and rejects with a failure's reason", async () => {
    const { store, doc } = unitDoc();
    store.save((d) => ({ ...d, tasks: [{ id: "t1", title: "Бриф" }] }));
    const task = doc().tasks[0]!;
    const [first] = await importedIds(task, [new File(["x"], "brief.pdf")], { store });
    expect(await importedIds(task, [new File(["y"], "plan.pdf"), new File(["x"], "brief.pdf")], { store })).toEqual([expect.any(String), first]);
    invoke.mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
      if (cmd !== "ensure_folder") throw new Error("Диск полон");
      return diskInvoke(disk)(cmd, args);
    });
    await expect(importedIds(task, [new File(["z"], "new.pdf")], { store })).rejects.toThrow("Диск полон");
  });
});

describe("the tile picture of a video attachment", () => {
  it("is a 420 px JPEG still stored in the media library; none when no frame comes", async () => {
    invoke.mockImplementation(async (cmd: string, args: Record<string, unknown>) =>
      cmd === "save_media" ? "tile-hash.jpg" : diskInvoke(disk)(cmd, args),
    );
    const { store, doc } = unitDoc();
    store.save((d) => ({ ...d, tasks: [{ id: "t1", title: "Бриф" }] }));
    const task = doc().tasks[0]!;
    const [row] = (await importFilesReport(task, [new File(["v"], "clip.mp4", { type: "video/mp4" })], null, { store })).rows;
    expect(videoStill).toHaveBeenCalledWith(expect.stringMatching(/^blob:/), 420, 0.8, 8000);
    expect(invoke.mock.calls.find(([c]) => c === "save_media")![1]).toEqual({ base64Data: "CQ==", ext: "jpeg" });
    expect(row!.thumb).toBe("local-media://tile-hash.jpg");
    videoStill.mockResolvedValueOnce(null);
    const [late] = (await importFilesReport(task, [new File(["w"], "other.mov", { type: "video/quicktime" })], null, { store })).rows;
    expect(late!.thumb).toBeNull();
    expect(videoStill).toHaveBeenCalledTimes(2);
  });
});

describe("genMeta", () => {
  it.each([
    [{ prompt: "a", model: "b", price: 1, at: "x" }, { prompt: "a", model: "b", price: 1, at: "x" }],
    [{ price: "1" }, { prompt: "", model: "", price: null }],
    [null, { prompt: "", model: "", price: null }],
  ])("%j", (gen, want) => expect(genMeta(gen)).toMatchObject(want));
});

describe("the notes page upload", () => {
  it("stores the files in the folder of the page's owner", async () => {
    const { uploadToPageOwner } = await import("./pageUpload");
    const toasts: string[] = [];
    const win = new EventTarget();
    win.addEventListener("qn-toast", (e) => toasts.push((e as CustomEvent<{ msg: string }>).detail.msg));
    vi.stubGlobal("window", win);
    const { store, doc } = unitDoc();
    store.save((d) => ({
      ...d,
      projects: [{ id: "p1", name: "Клиент" }],
      tasks: [{ id: "t1", title: "Бриф", projectId: "p1" }],
      pages: [{ id: "g1", title: "Заметка", ownerKind: "task", ownerId: "t1" } as never, { id: "g2", title: "Ничья", ownerKind: null, ownerId: null } as never],
    }));
    await uploadToPageOwner("g1", [new File(["x"], "scan.pdf")], store);
    expect(disk.calls.filter(([c]) => c === "ensure_folder").map(([, a]) => a.objectId)).toEqual(["p1", "t1"]);
    expect(disk.calls.find(([c]) => c === "upload_finish_attachment")![1]).toMatchObject({ objectId: "t1", name: "scan.pdf" });
    expect(doc().media[0]).toMatchObject({ projectId: "p1", ownerId: "t1", homeId: "t1" });
    disk.calls.length = 0;
    await uploadToPageOwner("g2", [new File(["x"], "scan.pdf")], store);
    expect(disk.calls).toEqual([]);
    expect(toasts).toEqual(["у проекта нет папки на диске"]);
    vi.unstubAllGlobals();
  });
});

describe("dropped bytes that are not what their name claims", () => {
  const refused = "«broken.mp4» не открывается: файл повреждён или это не видео и не звук. В проект он не добавлен.";
  it.each([
    ["uploaded", { dropPaths: noPaths }],
    ["written fresh", { fresh: true }],
  ])("%s: what was written for them goes again, and no row is left", async (_, opts) => {
    const { failLine } = await import("./importNotes");
    disk.probes = new Map([["/work/u1/Исходники/Видео/broken.mp4", "probe: [mov,mp4,m4a,3gp,3g2,mj2 @ 0x5587] moov atom not found"]]);
    const { store, unit, doc } = unitDoc();
    const answer = await importFilesReport(unit, [new File(["not a video"], "broken.mp4", { type: "video/mp4" })], null, { store, ...opts });
    expect(answer.rows).toEqual([]);
    expect(doc().media).toEqual([]);
    expect(disk.files.has("/work/u1/Исходники/Видео/broken.mp4")).toBe(false);
    expect(disk.calls.filter(([c]) => c === "os_trash_in_project")).toEqual([
      ["os_trash_in_project", { root: "/work/u1", path: "/work/u1/Исходники/Видео/broken.mp4" }],
    ]);
    expect(failLine(answer.results)).toBe(refused);
  });
});
