// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { count, diskInvoke, fakeDisk, unitDoc, type FakeDisk } from "./testDisk";

const invoke = vi.fn();
vi.mock("../core/bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  listen: async () => () => undefined,
}));

const { kindFolder } = await import("../core/media/kinds");
const { importMode, linkThresholdBytes, normalizeLinkGb } = await import("./workObject");
const { planPathImport } = await import("./importPlan");
const { failLine, leftInPlaceText } = await import("./importNotes");
const { importPathsFast } = await import("./importPaths");
const { copiesSettled, copyState, queueBackgroundCopy } = await import("./copyQueue");
const { TOAST_EVENT } = await import("../frame/notices");

const GB = 1_000_000_000;
let disk: FakeDisk;
function useDisk(d: FakeDisk): void {
  disk = d;
  invoke.mockImplementation(diskInvoke(d));
}
beforeEach(() => useDisk(fakeDisk({})));

describe("kindFolder", () => {
  it.each([
    ["a.TTF", "", "Исходники/Шрифты"],
    ["clip.MOV", "", "Исходники/Видео"],
    ["voice.m4a", "", "Исходники/Звук"],
    ["scan.exr", "", "Исходники/Картинки"],
    ["chair.blend", "", "Исходники/3D"],
    ["notes.pdf", "application/pdf", "Исходники/Документы"],
    ["noext", "image/png", "Исходники/Картинки"],
    ["blob", "video/webm", "Исходники/Видео"],
    ["blob", "audio/ogg", "Исходники/Звук"],
    ["clip.mov", "image/png", "Исходники/Видео"],
  ])("%s (%s) → %s", (name, mime, want) => expect(kindFolder(name, mime)).toBe(want));
});

describe("normalizeLinkGb", () => {
  it.each([
    ["0,5", 0.5],
    ["abc", 2],
    [0, 2],
    [-3, 2],
    ["", 2],
    [200000, 100000],
    [0.01, 0.1],
    ["1.26", 1.3],
  ])("%j → %s", (value, want) => expect(normalizeLinkGb(value)).toBe(want));

  it("a unit's own threshold wins over the setting", () => {
    const { doc, unit } = unitDoc({ linkGb: 0.5 }, { importLinkGb: 10 });
    expect(linkThresholdBytes(doc(), unit)).toBe(0.5 * 1_073_741_824);
    const other = unitDoc({}, { importLinkGb: "abc" });
    expect(linkThresholdBytes(other.doc(), other.unit)).toBe(2 * 1_073_741_824);
  });
});

describe("importMode", () => {
  it.each([
    [{ importKeep: true }, {}, "links"],
    [{ importKeep: false }, { importKeep: true }, "originals"],
    [{ importKeep: null }, { importKeep: true }, "links"],
    [{ importKeep: null }, {}, "originals"],
  ])("unit %j with settings %j", (unit, settings, want) => {
    const { doc, unit: u } = unitDoc(unit, settings);
    expect(importMode(doc(), u)).toBe(want);
  });
});

describe("planPathImport", () => {
  it("links a file of 3,000,000,000 bytes at once with the reason big", async () => {
    useDisk(fakeDisk({ "/in/big.mov": 3 * GB }, 100 * GB));
    const { doc, unit } = unitDoc();
    const plan = await planPathImport(doc(), unit, ["/in/big.mov"], "/work/u1");
    expect(plan.left).toEqual([
      { id: plan.rows[0]!.id, reason: "big", size: 3 * GB, target: "/work/u1/Исходники/Видео", source: "/in/big.mov" },
    ]);
    expect(plan.rows[0]).toMatchObject({ extPath: "/in/big.mov", projectId: "u1", homeId: "u1", type: "video/quicktime" });
    expect(plan.rows[0]!.copyTo).toBeUndefined();
    expect(disk.calls.filter(([c]) => c === "projfs_place")).toEqual([
      ["projfs_place", expect.objectContaining({ dir: "/work/u1/Исходники/Видео", src: "/in/big.mov", link: true })],
    ]);
    // Nothing is copied, so the free space is not asked.
    expect(count(disk, "disk_free")).toBe(0);
    expect(leftInPlaceText(plan.left)).toBe("Оставлен на месте: 2,8 ГБ");
  });

  it("with 15 GB free copies the first of two 10 GB files and links the second for room", async () => {
    useDisk(fakeDisk({ "/in/a.mov": 10 * GB, "/in/b.mov": 10 * GB }, 15 * GB));
    const { doc, unit } = unitDoc({ linkGb: 20 });
    const plan = await planPathImport(doc(), unit, ["/in/a.mov", "/in/b.mov"], "/work/u1");
    expect(plan.rows.map((r) => r.copyTo ?? null)).toEqual(["/work/u1/Исходники/Видео", null]);
    expect(plan.left.map((l) => [l.source, l.reason])).toEqual([["/in/b.mov", "room"]]);
    expect(count(disk, "disk_free")).toBe(1);
  });

  it("copies when the free space cannot be told", async () => {
    useDisk(fakeDisk({ "/in/a.mov": 10 * GB }, null));
    const { doc, unit } = unitDoc({ linkGb: 20 });
    const plan = await planPathImport(doc(), unit, ["/in/a.mov"], "/work/u1");
    expect(plan.rows[0]!.copyTo).toBe("/work/u1/Исходники/Видео");
  });

  it("never copies a file inside the work folder, and places nothing for it", async () => {
    useDisk(fakeDisk({ "/work/u1/Исходники/Видео/a.mov": 5 }, 100 * GB));
    const { doc, unit } = unitDoc();
    const plan = await planPathImport(doc(), unit, ["/work/u1/Исходники/Видео/a.mov"], "/work/u1");
    expect(plan.rows[0]).toMatchObject({ extPath: "/work/u1/Исходники/Видео/a.mov" });
    expect(plan.rows[0]!.copyTo).toBeUndefined();
    expect(plan.left).toEqual([]);
    expect(count(disk, "projfs_place") + count(disk, "disk_free")).toBe(0);
  });

  it("gives one row for one path twice, and fails a missing file", async () => {
    useDisk(fakeDisk({ "/in/a.png": 100 }, 100 * GB));
    const { doc, unit } = unitDoc();
    const plan = await planPathImport(doc(), unit, ["/in/a.png", "/in/a.png", "/in/none.png"], "/work/u1");
    expect(plan.rows).toHaveLength(1);
    expect(plan.results).toEqual([
      { path: "/in/a.png", id: plan.rows[0]!.id },
      { path: "/in/a.png", id: plan.rows[0]!.id },
      { path: "/in/none.png", error: "файла нет на диске" },
    ]);
  });

  it("with the mode Ярлыки every file stays in place without a reason", async () => {
    useDisk(fakeDisk({ "/in/a.mov": 10 }, 100 * GB));
    const { doc, unit } = unitDoc({ importKeep: true });
    const plan = await planPathImport(doc(), unit, ["/in/a.mov"], "/work/u1");
    expect(plan.rows[0]!.copyTo).toBeUndefined();
    expect(plan.left).toEqual([]);
    expect(count(disk, "projfs_place")).toBe(1);
  });
});

describe("importPathsFast and the background copy", () => {
  it("saves the row, copies it in the background and moves the row onto the copy", async () => {
    useDisk(fakeDisk({ "/in/a.mov": 1000 }, 100 * GB));
    const { store, unit, doc } = unitDoc();
    const own = await importPathsFast(unit, ["/in/a.mov", "/in/a.mov"], { store });
    const id = String(own.rows[0]!.id);
    await copiesSettled();
    const row = doc().media.find((r) => r.id === id)!;
    expect(row).toMatchObject({ extPath: "/work/u1/Исходники/Видео/a.mov", copiedFrom: "/in/a.mov" });
    expect(row.copyTo).toBeUndefined();
    expect(doc().media).toHaveLength(1);
    expect(copyState(id)).toBeUndefined();
  });

  it("a copy of another size leaves the row on its source with copyErr size", async () => {
    const d = fakeDisk({ "/in/a.mov": 1000 }, 100 * GB);
    d.copySize = 999;
    useDisk(d);
    const { store, unit, doc } = unitDoc();
    const { rows } = await importPathsFast(unit, ["/in/a.mov"], { store });
    await copiesSettled();
    const row = doc().media.find((r) => r.id === rows[0]!.id)!;
    expect(row).toMatchObject({ extPath: "/in/a.mov", copyErr: "size" });
    expect(row.copiedFrom).toBeUndefined();
    expect(copyState(String(row.id))).toEqual({ ratio: 0, error: "size" });
  });

  it("a source gone before its turn sets copyErr missing; a second request is ignored", async () => {
    const { store, doc } = unitDoc();
    store.save((d) => ({ ...d, media: [{ id: "m", projectId: "u1", extPath: "/in/gone.mov", copyTo: "/work/u1/x" }] }));
    void queueBackgroundCopy("m", store);
    void queueBackgroundCopy("m", store);
    await copiesSettled();
    expect(doc().media[0]).toMatchObject({ extPath: "/in/gone.mov", copyErr: "missing" });
    expect(count(disk, "projfs_stamp")).toBe(1);
    expect(count(disk, "projfs_place")).toBe(0);
  });

  it("a unit without a folder answers every path with no-root", async () => {
    const { store, unit } = unitDoc({ root: null });
    const answer = await importPathsFast(unit, ["/in/a.mov"], { store });
    expect(answer.results).toEqual([{ path: "/in/a.mov", error: "no-root" }]);
    expect(failLine(answer.results)).toBe("a.mov: у проекта нет папки на диске");
  });

  it("takes a unit's folder from the document when the record handed in was taken before it had one", async () => {
    useDisk(fakeDisk({ "/in/a.mov": 1000 }, 100 * GB));
    const { store, unit } = unitDoc();
    const answer = await importPathsFast({ ...unit, root: null }, ["/in/a.mov"], { store });
    expect(answer.results[0]).not.toHaveProperty("error");
    expect(answer.rows[0]).toMatchObject({ copyTo: "/work/u1/Исходники/Видео" });
  });

  it("copies a glTF with the buffer and the picture it names, the copy naming them where they were placed", async () => {
    const gltf = { asset: { version: "2.0" }, buffers: [{ uri: "scene.bin", byteLength: 4 }], images: [{ uri: "tex/wood%20a.png" }, { uri: "data:image/png;base64,AAAA" }] };
    useDisk(fakeDisk({ "/in/m/scene.gltf": JSON.stringify(gltf).length, "/in/m/scene.bin": 4, "/in/m/tex/wood a.png": 9 }, 100 * GB));
    vi.stubGlobal("fetch", async (url: string) => {
      expect(decodeURIComponent(url)).toMatch(/\/in\/m\/scene\.gltf$/);
      return new Response(JSON.stringify(gltf));
    });
    try {
      const { store, unit, doc } = unitDoc();
      const { rows } = await importPathsFast(unit, ["/in/m/scene.gltf"], { store });
      await copiesSettled();
      const dir = "/work/u1/Исходники/3D";
      expect(doc().media.find((r) => r.id === rows[0]!.id)).toMatchObject({ extPath: `${dir}/scene.gltf`, copiedFrom: "/in/m/scene.gltf" });
      expect(disk.files.get(`${dir}/scene.bin`)).toBe(4);
      expect(disk.files.get(`${dir}/wood a.png`)).toBe(9);
      const put = disk.calls.find(([c]) => c === "projfs_put")![1];
      const written = JSON.parse(new TextDecoder().decode(Uint8Array.from(atob(String(put.base64Data)), (c) => c.charCodeAt(0))));
      expect(written.buffers[0].uri).toBe("scene.bin");
      expect(written.images.map((i: { uri: string }) => i.uri)).toEqual(["wood%20a.png", "data:image/png;base64,AAAA"]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("reports a big file in one toast with the action Скопировать, which copies it", async () => {
    useDisk(fakeDisk({ "/in/big.mov": 3 * GB }, 100 * GB));
    const seen: { msg: string; action: { label: string; run: () => void } | null }[] = [];
    const take = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener(TOAST_EVENT, take);
    const { store, unit, doc } = unitDoc();
    await importPathsFast(unit, ["/in/big.mov"], { store });
    window.removeEventListener(TOAST_EVENT, take);
    expect(seen.map((s) => [s.msg, s.action?.label])).toEqual([["Оставлен на месте: 2,8 ГБ", "Скопировать"]]);
    seen[0]!.action!.run();
    await copiesSettled();
    expect(doc().media[0]).toMatchObject({ extPath: "/work/u1/Исходники/Видео/big.mov", copiedFrom: "/in/big.mov" });
  });
});

describe("importToProject into a bin", () => {
  it("moves the new rows of a unit into the bin: a panel item follows, a row without one is placed", async () => {
    const { importToProject, placeIntoBin } = await import("./importToProject");
    const unit = { id: "u1", items: [{ id: "it", kind: "file", media: "m1", bin: null }, { id: "o", kind: "solid", bin: null }], placed: { old: "b0" } };
    expect(placeIntoBin(unit, ["m1", "m2"], "b1")).toMatchObject({
      items: [{ id: "it", media: "m1", bin: "b1" }, { id: "o", bin: null }],
      placed: { old: "b0", m2: "b1" },
    });
    useDisk(fakeDisk({ "/in/b.png": 20 }, 100 * GB));
    const { store, unit: u, doc } = unitDoc();
    const rows = await importToProject(u, { paths: ["/in/b.png"], bin: "b1", store });
    expect(doc().units[0]!.placed).toEqual({ [String(rows[0]!.id)]: "b1" });
    await copiesSettled();
  });
});

describe("importToProject of files the work already has", () => {
  it("answers only new rows, or with withKnown every row in the request's order", async () => {
    const { importToProject } = await import("./importToProject");
    useDisk(fakeDisk({ "/in/a.png": 20, "/in/b.png": 30 }, 100 * GB));
    // Kept as links: the same outside file stays one row.
    const { store, unit: u } = unitDoc({ importKeep: true });
    const [a] = await importToProject(u, { paths: ["/in/a.png"], store });
    expect(await importToProject(u, { paths: ["/in/a.png"], store })).toEqual([]);
    const both = await importToProject(u, { paths: ["/in/b.png", "/in/a.png"], store, withKnown: true });
    expect(both.map((r) => r.id)).toEqual([both[0]!.id, a!.id]);
    expect(both[0]!.id).not.toBe(a!.id);
    expect(store.doc()!.media.filter((m) => m.id === a!.id)).toHaveLength(1);
    await copiesSettled();
  });
});

describe("failLine", () => {
  it.each([
    [[], ""],
    [[{ path: "/a/x.png", id: "1" }], ""],
    [[{ path: "/a/x.png", error: "нет доступа" }], "x.png: нет доступа"],
    [[{ path: "/a/x.png", error: "" }], "x.png: не удалось загрузить"],
    [
      ["1", "2", "3", "4", "5"].map((n) => ({ path: `/a/${n}.png`, error: "e" })),
      "1.png: e; 2.png: e; 3.png: e и ещё 2",
    ],
  ])("%j", (results, want) => expect(failLine(results)).toBe(want));
});

describe("media that is not what its name claims", () => {
  const moov = "probe: [mov,mp4,m4a,3gp,3g2,mj2 @ 0x55879e1d7180] moov atom not found";
  const refused = (name: string) => `«${name}» не открывается: файл повреждён или это не видео и не звук. В проект он не добавлен.`;
  it.each([
    ["a damaged mp4", "/in/broken.mp4", moov, null, null],
    ["a text file named .mov", "/in/notes.mov", "probe: Invalid data found when processing input", null, null],
    ["a file of no streams", "/in/empty.mkv", { has_video: false, has_audio: false }, null, null],
    ["an mp4 with sound alone", "/in/voice.mp4", { has_video: false, has_audio: true }, "audio/mp4", "/work/u1/Исходники/Звук"],
    ["a webm with sound alone", "/in/voice.webm", { has_video: false, has_audio: true }, "audio/webm", "/work/u1/Исходники/Звук"],
    ["a whole video", "/in/clip.mp4", { has_video: true, has_audio: true }, "video/mp4", "/work/u1/Исходники/Видео"],
    // A missing or hanging ffprobe says nothing of the file: it is kept as its name says.
    ["ffprobe missing", "/in/clip.mov", "ffmpeg не найден", "video/quicktime", "/work/u1/Исходники/Видео"],
  ] as const)("%s", async (_, path, said, type, folder) => {
    const d = fakeDisk({ [path]: 5000 }, 100 * GB);
    d.probes = new Map([[path, said]]);
    useDisk(d);
    const { store, unit, doc } = unitDoc();
    const answer = await importPathsFast(unit, [path], { store });
    await copiesSettled();
    const name = path.split("/").pop()!;
    if (type === null) {
      expect(answer.rows).toEqual([]);
      expect(doc().media).toEqual([]);
      expect(count(d, "projfs_place")).toBe(0);
      expect(failLine(answer.results)).toBe(refused(name));
      return;
    }
    expect(doc().media).toMatchObject([{ type, extPath: `${folder}/${name}` }]);
    const { kindOf } = await import("../core/media/kinds");
    expect(kindOf(name, type)).toBe(type.split("/")[0]);
  });

  it("a refusal sentence stands apart from the short failures beside it", () => {
    expect(
      failLine([
        { path: "/in/a.mp4", error: refused("a.mp4"), sentence: true },
        { path: "/in/b.png", error: "нет доступа" },
      ]),
    ).toBe(`${refused("a.mp4")} b.png: нет доступа`);
  });
});
