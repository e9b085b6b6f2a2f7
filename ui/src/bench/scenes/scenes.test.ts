// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument } from "../../core/model/types";
import { fakeStore } from "../../testing/fakeStore";

const holder = vi.hoisted(() => ({ store: null as unknown }));
vi.mock("../../core/store", () => ({
  get appStore() {
    return holder.store;
  },
}));
const copy = vi.hoisted(() => ({ asked: [] as string[], states: new Map<string, { status: string; error: null }>() }));
// A viewing copy that is built at once: the row gets its copy, as the real build patches it.
vi.mock("../../files", () => ({
  ensureViewProxy: async (row: { id: string; proxy?: string }) => {
    copy.asked.push(row.id);
    if (row.proxy) return;
    const s = holder.store as ReturnType<typeof fakeStore>;
    const d = s.getState().data as KestrixDocument;
    s.getState().persist({ ...d, media: d.media.map((m) => (m.id === row.id ? { ...m, proxy: `/copies/${row.id}-${copy.asked.length}.mp4` } : m)) });
    copy.states.set(row.id, { status: "ready", error: null });
  },
}));
vi.mock("../../media/player/proxyStates", () => ({ proxyState: (id: string) => copy.states.get(id) }));
// The sample files as the import's probe reads them: one 4K file, the rest unreadable.
vi.mock("../../core/media/mediaApi", async (real) => ({
  ...(await real<typeof import("../../core/media/mediaApi")>()),
  probeMedia: async (path: string) => {
    if (path !== "/media/uhd.mp4") throw new Error("не читается");
    return { width: 3840, height: 2160, has_video: true, has_audio: true, duration: 60, fps: 25 };
  },
}));
vi.mock("../io", async (real) => ({ ...(await real<typeof import("../io")>()), sleep: async () => undefined }));

const { makeScene } = await import("./boards");
const { makeClipDoc, makeEdit, mediaSceneDoc } = await import("./timelines");
const { applyScene, benchCleanup, benchMediaRow, goldenMediaRow, openEditScene, viewCopies, NOT_LOADED } = await import("./open");

type Store = ReturnType<typeof fakeStore>;
const store = () => holder.store as Store;
const doc = () => store().getState().data as KestrixDocument;

describe("scene builders", () => {
  it("lays a board out on ceil(√n) columns, 140 across and 110 down", () => {
    const board = makeScene("rects", 10);
    expect(board.items).toHaveLength(10);
    expect(board.items[9]).toMatchObject({ id: "k9", x: 140, y: 220, w: 120, h: 90, fill: { on: true, color: "#6C7BB4" } });
    expect(board.items[3]).toMatchObject({ x: 420, y: 0 });
    expect(makeScene("text", 2).items[1]).toMatchObject({ type: "text", text: "Блок 2\nвторая строка", w: 130, h: 60 });
    expect(makeScene("masks", 1).items[0]!.masks).toEqual([expect.objectContaining({ id: "m0", mode: "add", feather: 4 })]);
  });

  it("a timeline of 10 clips without a track count is one track, 4.2 s apart", () => {
    const edit = makeEdit(10);
    const tl = edit.timelines[0]!;
    expect((tl.tracks as unknown[]).length).toBe(1);
    const clips = tl.clips as { at: number; in: number; out: number; trackId: string }[];
    expect(clips.map((c) => c.at)).toEqual([0, 4.2, 8.4, 12.6, 16.8, 21, 25.2, 29.4, 33.6, 37.8].map((x) => expect.closeTo(x, 9)));
    expect(clips.every((c) => c.in === 0 && c.out === 4 && c.trackId === "tr0")).toBe(true);
    expect(makeEdit(8000, 20).timelines[0]!.tracks).toHaveLength(20);
  });

  it("200 clips at 40 a track make 5 tracks of butt-joined 6 s clips", () => {
    const tl = makeClipDoc("bclip1", 200, 40, 6).timelines[0]!;
    expect(tl.tracks).toHaveLength(5);
    const clips = tl.clips as { at: number; out: number; trackId: string; muted: boolean }[];
    const onLast = clips.filter((c) => c.trackId === "bt4");
    expect(onLast).toHaveLength(40);
    expect(onLast.map((c) => c.at).slice(0, 3)).toEqual([0, 6, 12]);
    expect(onLast[39]!.at).toBe(234);
    expect(clips.every((c) => c.out === 6 && c.muted)).toBe(true);
    const stacked = makeClipDoc("bclip1", 3, 1, 6).timelines[0]!;
    expect((stacked.clips as { at: number }[]).map((c) => c.at)).toEqual([0, 0, 0]);
    expect(stacked.tracks).toHaveLength(3);
  });
});

describe("stand units", () => {
  beforeEach(() => {
    const base = defaultDocument();
    const user = { id: "u1", name: "Проект", areas: { canvas: true }, tabs: [] };
    const userStand = { id: "u2", name: "Стенд старый", areas: { canvas: true }, tabs: [] };
    const tab = { id: "t2", kind: "unit" as const, objectId: "u2", pageTabId: null };
    holder.store = fakeStore({
      ...base,
      units: [user, userStand],
      workspaces: { ...base.workspaces, docs: { tabs: [tab], activeTabId: "t2", recent: [{ kind: "unit", objectId: "u2", pageTabId: null, at: null }] } },
    });
  });

  it("opening a scene twice leaves one stand unit, and a user's stand unit goes too", async () => {
    await applyScene(makeScene("rects", 3), "Стенд 1 000 прямоугольников");
    const second = await applyScene(makeScene("rects", 4), "Стенд 1 000 прямоугольников");
    const stand = doc().units.filter((u) => String(u.name).startsWith("Стенд"));
    expect(stand.map((u) => u.id)).toEqual([second.unitId]);
    expect(doc().units.map((u) => u.name)).toContain("Проект");
    const ws = doc().workspaces;
    expect(ws.active).toBe("canvas");
    expect(ws.docs.tabs.map((t) => t.objectId)).toEqual([second.unitId]);
    expect(ws.docs.recent).toEqual([]);
    const page = (stand[0]!.tabs as { id: string; type: string; name: string; content: string }[])[0]!;
    expect(page).toMatchObject({ id: second.pageId, type: "canvas", name: "Холст" });
    expect(JSON.parse(page.content).items).toHaveLength(4);
  });

  it("the edit scene replaces the stand media record instead of adding another", async () => {
    await openEditScene(makeEdit(5), "Стенд Монтаж: 5 слоёв");
    await openEditScene(makeEdit(5), "Стенд Монтаж: 5 слоёв");
    expect(doc().media.filter((m) => m.id === "bm1")).toEqual([expect.objectContaining({ name: "stand.mp4", type: "video", size: 1024 })]);
    expect(doc().workspaces.active).toBe("edit");
  });

  it("a sample row waits for its viewing copy, keeps it on a rerun, and a native-only sample asks for none", async () => {
    copy.asked.length = 0;
    const id = await benchMediaRow("/media/big.mp4");
    expect(copy.asked).toEqual([id]);
    expect(viewCopies().at(-1)).toMatchObject({ id, status: "ready", error: null });
    await benchMediaRow("/media/big.mp4");
    expect(doc().media.filter((m) => m.id === id)).toEqual([expect.objectContaining({ extPath: "/media/big.mp4", proxy: `/copies/${id}-1.mp4` })]);
    const other = await goldenMediaRow("/media/big.mp4", "same");
    expect(copy.asked).toEqual([id, id, other]);
    expect(doc().media.find((m) => m.id === other)?.proxy).toBe(`/copies/${id}-1.mp4`);
    const native = await goldenMediaRow("/media/4k.mp4", "n4k", false);
    expect(copy.asked).not.toContain(native);
    expect(doc().media.find((m) => m.id === native)?.proxy).toBeUndefined();
  });

  it("a sample's clip scenes record the frame size its file probes at, the given or 1080p one when it cannot be probed", async () => {
    const size = (d: { sources: Record<string, unknown>[] }) => [d.sources[0]!.w, d.sources[0]!.h];
    const uhd = await benchMediaRow("/media/uhd.mp4");
    const unread = await benchMediaRow("/media/broken.mp4");
    expect(size(makeClipDoc(uhd, 8, 1, 6))).toEqual([3840, 2160]);
    expect(size(mediaSceneDoc(uhd, 1920, 1080))).toEqual([3840, 2160]);
    expect(mediaSceneDoc(uhd, 1920, 1080).timelines[0]).toMatchObject({ w: 1920, h: 1080 });
    expect(size(makeClipDoc(unread, 8, 1, 6))).toEqual([1920, 1080]);
    expect(size(mediaSceneDoc(unread, 3840, 2160))).toEqual([3840, 2160]);
  });

  it("clean-up removes every stand unit and falls back to the manage area without tabs", async () => {
    await applyScene(makeScene("rects", 1), "Стенд окно");
    benchCleanup();
    expect(doc().units.map((u) => u.name)).toEqual(["Проект"]);
    expect(doc().workspaces.docs.tabs).toEqual([]);
    expect(doc().workspaces.active).toBe("manage");
  });

  it("an opener without a loaded document throws", async () => {
    holder.store = fakeStore(null as unknown as KestrixDocument);
    await expect(applyScene(makeScene("rects", 1))).rejects.toThrow(NOT_LOADED);
  });
});
