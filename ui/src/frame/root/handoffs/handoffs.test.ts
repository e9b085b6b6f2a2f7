import { describe, expect, it } from "vitest";
import { defaultDocument } from "../../../core/model/defaults";
import type { KestrixDocument, Rec, WorkspaceTab } from "../../../core/model/types";
import { loadProject } from "../../../montage/project";
import type { MediaSource } from "../../../montage/types";
import { bookableMinutes, bookedTask, minutesToHours } from "./minutes";
import { openProjectItemIn } from "./projectItem";
import { emptyTally, reportLines, sendNotice } from "./report";
import { takeStructuralUndo } from "../../../core/store/structuralUndo";
import { rootHandoffs, type HandoffHost } from "./bind";
import { markSent, pinsOf, planReviewSend, reviewOfItem } from "./review";
import { normalizeVersion } from "../../../review";
import { planFrameSend, type PictureDeps } from "./sendFrame";
import { showEditPage } from "./showArea";
import { planUnlink } from "./unlink";

const tab: WorkspaceTab = { id: "tab1", kind: "task", objectId: "t1", pageTabId: "cv" } as WorkspaceTab;
const frame = { id: "f", type: "frame", name: "Сцена", x: 0, y: 0, w: 640, h: 360 };
const boardOf = (items: Rec[], v = 2) => JSON.stringify({ v, items });

function docWith(pages: Rec[], media: Rec[] = []): KestrixDocument {
  const d = defaultDocument();
  return { ...d, tasks: [{ id: "t1", title: "Задача", projectId: "p1", tabs: pages }], media, workspaces: { ...d.workspaces, docs: { ...d.workspaces.docs, tabs: [tab], activeTabId: tab.id } } };
}
const pagesOf = (d: KestrixDocument): Rec[] => d.tasks[0]!.tabs as Rec[];
const still = (row: Rec): MediaSource => ({ id: `s-${String(row.id)}`, kind: "still", mediaId: String(row.id), binId: null, compId: null, seq: null, name: "", duration: 3600, w: 100, h: 100, fps: 0, hasAudio: false, hasVideo: true, proxy: null, peaks: null, aproxy: null });
const deps = (fail = false): PictureDeps => ({
  importPicture: async (owner, item) => (fail ? null : { id: `m-${item.id}`, projectId: owner.projectId, ownerId: owner.id, homeId: owner.id, name: "a.png", type: "png", size: 1, at: "", thumb: null }),
  sourceOf: async (row) => still(row),
});

describe("sending a frame to the editor", () => {
  const items = [frame, { id: "r", type: "rect", parentId: "f", x: 0, y: 0, w: 100, h: 100 }, { id: "p", type: "img", parentId: "f", x: 10, y: 10, w: 50, h: 50, src: "/pics/a.png" }];

  it("makes Монтаж 1 with the composition, files the picture and links the frame", async () => {
    const out = await planFrameSend(docWith([{ id: "cv", type: "canvas", content: boardOf(items) }]), tab, "cv", "f", deps());
    expect(out.kind).toBe("sent");
    if (out.kind !== "sent") return;
    const [cv, ed] = pagesOf(out.doc);
    expect(ed).toMatchObject({ type: "edit", name: "Монтаж 1" });
    const montage = loadProject(ed!.content).project;
    const comp = montage.timelines.find((c) => c.id === out.compId)!;
    expect([comp.name, comp.w, comp.h, comp.clips.length]).toEqual(["Сцена", 640, 360, 2]);
    expect(JSON.parse(String(cv!.content)).items[0].editComp).toEqual({ pageId: ed!.id, compId: out.compId });
    const row = out.doc.media.find((r) => r.id === "m-p")!;
    expect((out.doc.mediaFolders as Rec[]).find((f) => f.id === row.folderId)?.name).toBe("Сцена");
    expect(sendNotice(out.tally, out.compName)).toEqual({ kind: "ok", text: "«Сцена» отправлен в монтаж: композиция собрана целиком" });
  });

  it("counts a picture it cannot import and leaves its layer out", async () => {
    const out = await planFrameSend(docWith([{ id: "cv", type: "canvas", content: boardOf(items) }]), tab, "cv", "f", deps(true));
    if (out.kind !== "sent") throw new Error(out.kind);
    expect(out.tally.failedPictures).toBe(1);
    expect(loadProject(pagesOf(out.doc)[1]!.content).project.timelines[0]!.clips).toHaveLength(1);
    expect(out.doc.media).toEqual([]);
  });

  it("brings a file shown by two pictures in once", async () => {
    const twice = [...items, { id: "q", type: "img", parentId: "f", x: 0, y: 0, w: 5, h: 5, src: "/pics/a.png" }];
    const out = await planFrameSend(docWith([{ id: "cv", type: "canvas", content: boardOf(twice) }]), tab, "cv", "f", deps());
    if (out.kind !== "sent") throw new Error(out.kind);
    expect(out.doc.media).toHaveLength(1);
    expect(loadProject(pagesOf(out.doc)[1]!.content).project.sources).toHaveLength(1);
  });

  it("keeps a row that already sits in a folder and counts it", async () => {
    const lib = [frame, { id: "p", type: "img", parentId: "f", x: 0, y: 0, w: 5, h: 5, src: "library://m9" }];
    const out = await planFrameSend(docWith([{ id: "cv", type: "canvas", content: boardOf(lib) }], [{ id: "m9", folderId: "own", projectId: "p1" }]), tab, "cv", "f", deps());
    if (out.kind !== "sent") throw new Error(out.kind);
    expect(out.tally.keptRows).toBe(1);
    expect(out.doc.media[0]!.folderId).toBe("own");
  });

  it("shows an existing link's composition instead of building again", async () => {
    const first = await planFrameSend(docWith([{ id: "cv", type: "canvas", content: boardOf(items) }]), tab, "cv", "f", deps());
    if (first.kind !== "sent") throw new Error(first.kind);
    const again = await planFrameSend(first.doc, tab, "cv", "f", deps());
    expect(again).toMatchObject({ kind: "shown", compId: first.compId, editPageId: first.editPageId });
    if (again.kind !== "shown") return;
    expect(loadProject(pagesOf(again.doc)[1]!.content).project.timelines).toHaveLength(1);
  });

  it.each([
    ["a board in a newer format", [{ id: "cv", type: "canvas", content: boardOf(items, 99) }], "docguard.newer_blocked"],
    ["an edit page in a newer format", [{ id: "cv", type: "canvas", content: boardOf(items) }, { id: "ed", type: "edit", content: JSON.stringify({ v: 99, timelines: [] }) }], "docguard.newer_blocked"],
    ["a missing canvas page", [], "bridge.no_object"],
  ])("writes nothing for %s", async (_name, pages, notice) => {
    expect(await planFrameSend(docWith(pages as Rec[]), tab, "cv", "f", deps())).toEqual({ kind: "blocked", notice });
  });

  it("records the edit page in the editor's workspace and makes the edit area active", () => {
    const d = showEditPage(docWith([]), tab, "ed");
    expect(d.workspaces.active).toBe("edit");
    expect(d.workspaces.docs.tabs[0]!.pageTabId).toBe("ed");
    expect(d.workspaces.edit.tabs).toEqual([{ ...tab, pageTabId: "ed" }]);
  });
});

describe("the send report", () => {
  it("lists its lines in a fixed order, features with their counts", () => {
    const tally = { ...emptyTally(), failedPictures: 1, keptRows: 2, byOverlap: 3, features: new Map([["bridge.crop", 1], ["bridge.arrowhead", 2]]), nested: 1 };
    expect(reportLines(tally)).toEqual([
      "слоёв с картинкой, которую не удалось завести: 1",
      "картинок, оставшихся в своей папке медиатеки: 2",
      "взято по наложению на фрейм, без привязки: 3",
      "кадрирование картинки: 1",
      "наконечник стрелки: 2",
      "вложенных фреймов пропущено: 1",
    ]);
    expect(sendNotice({ ...emptyTally(), nested: 1 }, "X")).toEqual({ kind: "warning", text: "«Отправить в монтаж» — не перенеслось: вложенных фреймов пропущено: 1" });
  });
});

describe("unlinking a frame", () => {
  it("clears the link, the composition's reference and its layers' links, and leaves a newer edit page alone", async () => {
    const items = [frame, { id: "r", type: "rect", parentId: "f", x: 0, y: 0, w: 10, h: 10 }];
    const sent = await planFrameSend(docWith([{ id: "cv", type: "canvas", content: boardOf(items) }]), tab, "cv", "f", deps());
    if (sent.kind !== "sent") throw new Error(sent.kind);
    const newer = { id: "ed2", type: "edit", content: JSON.stringify({ v: 99, timelines: [{ id: "c", cref: { pageId: "cv", frameId: "f" } }] }) };
    const doc = { ...sent.doc, tasks: [{ ...sent.doc.tasks[0]!, tabs: [...pagesOf(sent.doc), newer] }] };
    const out = planUnlink(doc, tab, "cv", "f");
    if (out.kind !== "done") throw new Error(out.kind);
    const [cv, ed, ed2] = pagesOf(out.doc);
    expect(JSON.parse(String(cv!.content)).items[0].editComp).toBeUndefined();
    const comp = loadProject(ed!.content).project.timelines[0]!;
    expect(comp.cref).toBeNull();
    expect(comp.clips.every((c) => !c.cref)).toBe(true);
    expect(ed2).toBe(newer);
    expect(out.skippedPages).toBe(1);
    expect(planUnlink(out.doc, tab, "cv", "f")).toEqual({ kind: "none" });
  });
});

describe("sending shots to review", () => {
  const base = { objectId: "t1", pageId: "cv", unitId: null, openId: null };
  const shot = (id: string, type = "frame") => ({ item: { id, type }, shot: { src: `/${id}.png`, w: 10, h: 20, name: `Кадр ${id}` } });

  it("adds a frame's shot to its own session, or puts a new one first", () => {
    const made = planReviewSend({ ...base, reviews: [{ id: "old", name: "Старая", versions: [] }], shots: [shot("f")] })!;
    expect(made.reviews[0]).toMatchObject({ id: made.sessionId, name: "Кадр f", canvasRef: { objectId: "t1", pageId: "cv", itemId: "f" }, mode: "static" });
    expect(made.reviews).toHaveLength(2);
    const again = planReviewSend({ ...base, reviews: made.reviews, shots: [shot("f")] })!;
    expect(again.sessionId).toBe(made.sessionId);
    expect((again.reviews[0]!.versions as Rec[]).map((v) => v.n)).toEqual([1, 2]);
    expect(reviewOfItem(again.reviews, "cv", "f")).toEqual({ id: made.sessionId, name: "Кадр f", versionN: 2, versions: 2, pins: 0, marks: [] });
    expect(reviewOfItem(again.reviews, "cv", "other")).toBeNull();
  });

  it("warns when a still session is open and a new one is made for the frame", () => {
    const first = planReviewSend({ ...base, reviews: [], shots: [shot("f")] })!;
    expect(planReviewSend({ ...base, reviews: first.reviews, openId: first.sessionId, shots: [shot("g")] })!.warnOwnSession).toBe(true);
    const sets = [{ id: "set", name: "Сдача", mode: "static", versions: [] }, { id: "clip", name: "Ролик", mode: "video", versions: [] }];
    expect(planReviewSend({ ...base, reviews: sets, openId: "set", shots: [shot("g")] })!.warnOwnSession).toBe(true);
    expect(planReviewSend({ ...base, reviews: sets, openId: "clip", shots: [shot("g")] })!.warnOwnSession).toBe(false);
    // The frame's own session takes the shot: nothing to explain.
    expect(planReviewSend({ ...base, reviews: [...first.reviews, ...sets], openId: "set", shots: [shot("f")] })!.warnOwnSession).toBe(false);
  });

  it("puts several shots into one still session and replaces the versions of their items on a second send", () => {
    const first = planReviewSend({ ...base, reviews: [], shots: [shot("a"), shot("b")] })!;
    const s = first.reviews[0]!;
    expect([s.mode, (s.versions as Rec[]).length, s.canvasRef]).toEqual(["static", 2, null]);
    const second = planReviewSend({ ...base, reviews: first.reviews, openId: first.sessionId, shots: [{ ...shot("a"), shot: { src: "/a2.png", w: 1, h: 1 } }, shot("b")] })!;
    expect(second.sessionId).toBe(first.sessionId);
    expect((second.reviews[0]!.versions as Rec[]).map((v) => v.src)).toEqual(["/a2.png", "/b.png"]);
  });

  it("drops shots without an item or a source", () => {
    expect(planReviewSend({ ...base, reviews: [], shots: [{ item: null, shot: { src: "x", w: 1, h: 1 } }, { item: { id: "a", type: "rect" }, shot: { src: "", w: 1, h: 1 } }] })).toBeNull();
  });
});

describe("the review's notes on a sent item", () => {
  const note = (id: string, n: number, shapeIds: string[], more: Rec = {}) => ({ id, n, t: n, text: `заметка ${n}`, shapeIds, ...more });
  const version = normalizeVersion({
    id: "v1", n: 1, kind: "image", w: 100, h: 50,
    shapes: [
      { id: "box", kind: "rect", pts: [[0.1, 0.2], [0.3, 0.4]], color: "#4DA6FF" },
      { id: "pin", kind: "pin", pts: [[0.7, 0.6]], color: "#FFE24D" },
    ],
    comments: [note("a", 1, ["box", "pin"]), note("b", 2, ["box"], { done: true }), note("c", 3, []), note("d", 4, ["gone"], { status: "doing" })],
  })!;

  it.each([
    ["a note with a pin sits at the pin, in its colour", "a", { x: 0.7, y: 0.6, color: "#FFE24D", status: "open" }],
    ["a note with a drawing only sits at its first point; resolved reads done", "b", { x: 0.1, y: 0.2, color: "#4DA6FF", status: "done" }],
    ["a note without a drawing has no place", "c", { x: null, y: null, status: "open" }],
    ["a note whose drawing is gone has no place and keeps its status", "d", { x: null, y: null, status: "doing" }],
  ])("%s", (_name, id, want) => {
    expect(pinsOf(version).find((p) => p.id === id)).toMatchObject(want);
  });

  it("finds an item in a session of several by its version, with that version's number and notes", () => {
    const ref = (itemId: string) => ({ objectId: "t1", pageId: "cv", itemId });
    const session = {
      id: "s", name: "Сдача", mode: "static",
      versions: [
        { id: "va", n: 1, kind: "image", src: "/a.png", ref: ref("a"), comments: [note("x", 1, [])] },
        { id: "vb", n: 2, kind: "image", src: "/b.png", ref: ref("b"), comments: [] },
      ],
    };
    expect(reviewOfItem([session], "cv", "a")).toMatchObject({ id: "s", versionN: 1, versions: 2, pins: 1, marks: [{ id: "x", x: null }] });
    expect(reviewOfItem([session], "cv", "b")).toMatchObject({ versionN: 2, marks: [] });
    expect(reviewOfItem([session], "other-page", "a")).toBeNull();
  });

  it("takes the session the item's mark names when the item went into two", () => {
    const sent = (id: string, pins: number) => ({
      id, name: id, mode: "static", canvasRef: { objectId: "t1", pageId: "cv", itemId: "f" },
      versions: [{ id: `v${id}`, n: 1, kind: "image", src: "/f.png", comments: Array.from({ length: pins }, (_, i) => note(`${id}${i}`, i + 1, [])) }],
    });
    const both = [sent("first", 1), sent("second", 2)];
    expect(reviewOfItem(both, "cv", "f", "second")).toMatchObject({ id: "second", pins: 2 });
    expect(reviewOfItem(both, "cv", "f", null)).toMatchObject({ id: "first" });
    // A mark naming a session that no longer holds the item falls back to one that does.
    expect(reviewOfItem(both, "cv", "f", "gone")).toMatchObject({ id: "first" });
  });
});

describe("marking what went to review", () => {
  const board = [frame, { id: "p", type: "img", x: 700, y: 0, w: 10, h: 10, src: "/p.png" }, { id: "r", type: "rect", x: 0, y: 0, w: 5, h: 5 }];
  const shots = (...ids: string[]) => ids.map((id) => ({ item: { id, type: "frame" }, shot: { src: `/${id}.png`, w: 1, h: 1 } }));
  const refs = (d: KestrixDocument) => Object.fromEntries((JSON.parse(String(pagesOf(d)[0]!.content)).items as Rec[]).map((i) => [i.id, i.reviewRef ?? null]));

  it("marks the shot items of the stored board and nothing else", () => {
    const doc = docWith([{ id: "cv", type: "canvas", content: boardOf(board) }]);
    const out = markSent(doc, tab, "cv", [...shots("f", "p"), { item: { id: "r", type: "rect" }, shot: { src: "", w: 1, h: 1 } }], "ses1");
    expect(refs(out)).toEqual({ f: { sesId: "ses1" }, p: { sesId: "ses1" }, r: null });
  });

  it.each([
    ["a board of a newer version", boardOf(board, 99)],
    ["a damaged board", "{ not json"],
    ["a board without the items", boardOf([{ id: "x", type: "rect", x: 0, y: 0, w: 1, h: 1 }])],
    ["a board whose items carry the mark already", boardOf([{ ...frame, reviewRef: { sesId: "ses1" } }])],
  ])("leaves %s as it is", (_name, content) => {
    const doc = docWith([{ id: "cv", type: "canvas", content }]);
    expect(markSent(doc, tab, "cv", shots("f"), "ses1")).toBe(doc);
  });

  it("writes the session and the marks in one document write that one undo takes back", async () => {
    let stored = docWith([{ id: "cv", type: "canvas", content: boardOf(board) }]);
    const before = stored;
    const events: string[] = [];
    const host: HandoffHost = {
      getDoc: () => stored,
      persist: (d) => {
        events.push("persist");
        stored = d;
      },
      flush: async () => void events.push("flush"),
      switchArea: (a) => void events.push(`area:${a}`),
      showFreeSessions: () => undefined,
      openReviewSession: () => undefined,
      reviewOpenId: () => null,
      pickTask: async () => null,
    };
    const id = await rootHandoffs(host).sendToReview(tab, "cv", shots("f"));
    expect(events).toEqual(["area:review", "persist", "flush"]);
    expect(stored.reviews.map((r) => r.id)).toEqual([id]);
    expect(refs(stored).f).toEqual({ sesId: id });
    const undone = takeStructuralUndo(stored)!.data;
    expect(undone.reviews).toEqual([]);
    expect(pagesOf(undone)[0]!.content).toBe(pagesOf(before)[0]!.content);
  });
});

describe("booking review minutes", () => {
  it.each([
    [0, 0, 0],
    [-5, 0, 0],
    [37, 37, 0.62],
    [36.6, 37, 0.62],
    [90, 90, 1.5],
  ])("%d minutes book %d minutes as %d h", (given, minutes, hours) => {
    expect(bookableMinutes(given)).toBe(minutes);
    expect(minutesToHours(bookableMinutes(given))).toBe(hours);
  });
  it("appends an entry noted with the title, or the feedback word without one", () => {
    const task = bookedTask({ id: "t", log: [{ id: "e0", d: "2026-01-01", h: 1, ch: null, note: null }] }, 37, " Ролик ", "2026-12-19");
    expect((task.log as Rec[])[1]).toMatchObject({ d: "2026-12-19", h: 0.62, ch: null, note: "правка · Ролик" });
    expect((bookedTask({ id: "t" }, 30, "", "2026-12-19").log as Rec[])[0]!.note).toBe("правка (Фидбек)");
  });
});

describe("opening a project-panel item", () => {
  it.each([
    ["comp", "edit"],
    ["board", "canvas"],
    ["scene", "three"],
  ] as const)("a %s opens in the %s area on its page", (kind, area) => {
    const out = openProjectItemIn(docWith([]), tab, { kind, id: "pg" })!;
    expect(out.area).toBe(area);
    expect(out.doc.workspaces.active).toBe(area);
    expect(out.doc.workspaces.docs.tabs[0]!.pageTabId).toBe("pg");
  });
  it("does nothing for a file", () => expect(openProjectItemIn(docWith([]), tab, { kind: "file", id: "x" })).toBeNull());
});

describe("a send laid over a document that moved on", () => {
  it("keeps what changed meanwhile and takes the send's object, rows and folders", async () => {
    const { rebase } = await import("./bind");
    const base = docWith([{ id: "cv", type: "canvas", content: boardOf([frame]) }]);
    const sent = { ...base, tasks: [{ ...base.tasks[0]!, tabs: [] }], media: [{ id: "new" }], mediaFolders: [{ id: "fold" }] };
    const now = { ...base, notes: [{ id: "n1" }], media: [{ id: "other" }] };
    const out = rebase(sent, base, now, tab);
    expect(out.notes).toEqual([{ id: "n1" }]);
    expect(out.tasks[0]!.tabs).toEqual([]);
    expect(out.media.map((r) => r.id)).toEqual(["other", "new"]);
    expect(out.mediaFolders).toEqual([{ id: "fold" }]);
    expect(rebase(sent, base, base, tab)).toBe(sent);
  });
});
