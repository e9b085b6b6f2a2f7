import { afterEach, describe, expect, it } from "vitest";
import { normalizeDocument, setReviewsStep } from "../../core/model/normalize";
import { normalizeSession, normalizeSessions, type ReviewSession } from "./session";

const norm = (raw: unknown): ReviewSession => normalizeSession(raw)!;
// A member wanted as undefined must be absent, not present and undefined.
function matches(got: object, want: Record<string, unknown>): void {
  const present = Object.fromEntries(Object.entries(want).filter(([, v]) => v !== undefined));
  expect(got).toMatchObject(present);
  for (const [k, v] of Object.entries(want)) if (v === undefined) expect(k in got, k).toBe(false);
}
const ids = (n: number, p = "v"): string[] => Array.from({ length: n }, (_, i) => `${p}${i}`);
const many = (n: number, f: (i: number) => [string, unknown]): Record<string, unknown> =>
  Object.fromEntries(Array.from({ length: n }, (_, i) => f(i)));

describe("session normaliser", () => {
  it("fills a bare session with its defaults", () => {
    const s = norm({});
    expect(s).toMatchObject({
      name: "Ревью",
      at: "1970-01-01T00:00:00.000Z",
      editedAt: null,
      activeId: null,
      scope: "current",
      mode: "video",
      canvasRef: null,
      unitId: null,
      versions: [],
    });
    expect(s.id).toMatch(/^[0-9a-z]{10}$/);
    for (const k of ["fbThreadId", "fbLinkId", "fbSource", "fbLayout", "owner", "board", "records"]) expect(k in s).toBe(false);
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["activeId of a removed version opens the last", { activeId: "gone", versions: [{ id: "a" }, { id: "b" }] }, { activeId: "b" }],
    ["scope outside the three", { scope: "most" }, { scope: "current" }],
    ["mode from picture versions", { versions: [{ kind: "image" }, { kind: "image" }] }, { mode: "static" }],
    ["mode with a canvas item stays video", { canvasRef: { itemId: "i" }, versions: [{ kind: "image" }] }, { mode: "video" }],
    ["stored mode wins", { mode: "static", versions: [{ kind: "video" }] }, { mode: "static" }],
    ["empty unit becomes null", { unitId: "" }, { unitId: null }],
    ["canvasRef needs an item", { canvasRef: { objectId: "o", itemId: "" } }, { canvasRef: null }],
  ])("%s", (_, raw, want) => {
    expect(norm(raw)).toMatchObject(want);
  });

  it.each<[string, Record<string, unknown>, string, unknown]>([
    ["thread id must be a positive integer", { fbThreadId: 1.5 }, "fbThreadId", undefined],
    ["thread id kept", { fbThreadId: 7 }, "fbThreadId", 7],
    ["link id zero dropped", { fbLinkId: 0 }, "fbLinkId", undefined],
    ["project source dropped", { fbSource: "project:1" }, "fbSource", undefined],
    ["montage source kept", { fbSource: "montage:m1" }, "fbSource", "montage:m1"],
    ["over-long source dropped", { fbSource: `canvas:${"x".repeat(400)}` }, "fbSource", undefined],
    ["empty layout dropped", { fbLayout: { order: [], off: [""] } }, "fbLayout", undefined],
    ["frame modes other than full and items dropped", { fbFrameMode: { g1: "full", g2: "half" } }, "fbFrameMode", { g1: "full" }],
    ["only bad frame modes drop the member", { fbFrameMode: { g2: "half" } }, "fbFrameMode", undefined],
    ["note states keep the four statuses", { fbStates: { a: "doing", b: "closed", ["x".repeat(65)]: "done" } }, "fbStates", { a: "doing" }],
    ["owner of another form dropped", { owner: { kind: "fb_thread", thread_id: -1 } }, "owner", undefined],
    ["thread owner kept", { owner: { kind: "fb_thread", thread_id: 4, extra: 1 } }, "owner", { kind: "fb_thread", thread_id: 4 }],
    [
      "answer owner keeps its members",
      { owner: { kind: "fb_answer", thread_id: 1, version_id: 2, answer_id: 3, share_fx: 1, addition: 12, open: 2 } },
      "owner",
      { kind: "fb_answer", thread_id: 1, version_id: 2, answer_id: 3, share_fx: false, addition: 12, open: 2 },
    ],
    ["answer owner needs all ids", { owner: { kind: "fb_answer", thread_id: 1, version_id: 2 } }, "owner", undefined],
    [
      "answers keyed by decimal version ids",
      { fbAnswers: { "12": { at: "t", dur: -1, segs: [[0, 1], [-1, 2], "x"] }, "012": {}, "12345678901234567": {} } },
      "fbAnswers",
      { "12": { at: "t", dur: 0, segs: [[0, 1]] } },
    ],
    [
      "replies trimmed, cut and emptied out",
      { fbReplies: { n1: [{ id: "r", author: "A".repeat(50), text: "  hi  " }, { id: "e", text: "   " }, { text: "no id" }], n2: [] } },
      "fbReplies",
      { n1: [{ id: "r", author: "A".repeat(40), text: "hi", at: "" }] },
    ],
    [
      "board entries rounded, malformed ones dropped",
      { board: { pos: { a: [1.4, 2.6, 0.2, 3.5], b: [1, 2], ["k".repeat(81)]: [0, 0, 1, 1] }, hot: { a: [0.123456, -1, 2, 0.5] } } },
      "board",
      { pos: { a: [1, 3, 1, 4] }, hot: { a: [0.1235, 0, 1, 0.5] } },
    ],
    ["a board with no entries is removed", { board: { pos: { b: "x" }, hot: {} } }, "board", undefined],
  ])("%s", (_, raw, key, want) => {
    const s = norm(raw);
    expect(s[key]).toEqual(want);
    if (want === undefined) expect(key in s).toBe(false);
  });

  it.each<[string, () => Record<string, unknown>, (s: ReviewSession) => unknown, unknown]>([
    ["layout lists hold 500 ids", () => ({ fbLayout: { order: ids(600), off: ["a", 3, ""] } }), (s) => [s.fbLayout!.order.length, s.fbLayout!.off], [500, ["a"]]],
    ["frame modes hold 500 entries", () => ({ fbFrameMode: many(600, (i) => [`g${i}`, "items"]) }), (s) => Object.keys(s.fbFrameMode!).length, 500],
    ["note states hold 500 entries", () => ({ fbStates: many(501, (i) => [`n${i}`, "open"]) }), (s) => Object.keys(s.fbStates!).length, 500],
    ["answer marks hold 200 segments", () => ({ fbAnswers: { "1": { segs: Array.from({ length: 250 }, () => [0, 1]) } } }), (s) => s.fbAnswers!["1"]!.segs.length, 200],
    [
      "a note holds 50 replies of 2,000 characters",
      () => ({ fbReplies: { n: Array.from({ length: 60 }, (_, i) => ({ id: `r${i}`, text: "я".repeat(2500) })) } }),
      (s) => [s.fbReplies!.n!.length, [...s.fbReplies!.n![0]!.text].length],
      [50, 2000],
    ],
    ["replies hold 500 notes", () => ({ fbReplies: many(550, (i) => [`n${i}`, [{ id: "r", text: "x" }]]) }), (s) => Object.keys(s.fbReplies!).length, 500],
    [
      "board keeps 1,000 entries each",
      () => ({ board: { pos: many(1200, (i) => [`p${i}`, [0, 0, 1, 1]]), hot: many(1001, (i) => [`h${i}`, [0, 0, 1, 1]]) } }),
      (s) => [Object.keys(s.board!.pos).length, Object.keys(s.board!.hot).length],
      [1000, 1000],
    ],
  ])("%s", (_, make, read, want) => {
    expect(read(norm(make()))).toEqual(want);
  });

  it("carries members it has no rule for, on sessions, versions, notes and drawings", () => {
    const s = norm({
      mine: { deep: [1] },
      versions: [{ id: "v", extra: 1, shapes: [{ id: "s", kind: "pin", pts: [[0, 0]], tag: "t" }], comments: [{ id: "c", x: 2 }] }],
    });
    expect(s.mine).toEqual({ deep: [1] });
    expect(s.versions[0]).toMatchObject({ extra: 1, shapes: [{ tag: "t" }], comments: [{ x: 2 }] });
  });

  it("reads a list stored as an object, and drops what is no record", () => {
    expect(normalizeSessions({ a: { id: "a" }, b: 3, c: { id: "c" } }).map((s) => s.id)).toEqual(["a", "c"]);
    expect(normalizeSessions("x")).toEqual([]);
  });
});

describe("version normaliser", () => {
  const version = (raw: Record<string, unknown>) => norm({ versions: [raw] }).versions[0]!;

  it("fills defaults by position", () => {
    const s = norm({ versions: [{}, { n: 0 }, { n: 7.4 }] });
    expect(s.versions.map((v) => v.n)).toEqual([1, 2, 7]);
    expect(s.versions[0]).toMatchObject({ name: "", src: "", kind: "video", dur: 0, w: 0, h: 0, at: "1970-01-01T00:00:00.000Z", shapes: [], cuts: [], guides: [], comments: [] });
  });

  it.each<[string, unknown, number[]]>([
    ["a cut at 0 or below is dropped", [0, -1, 2], [2]],
    ["cuts within a millisecond collapse", [1.0004, 1.0001], [1]],
    ["cuts are sorted and rounded", [3.14159, "x", 1.5, 3.1416], [1.5, 3.142]],
  ])("%s", (_, cuts, want) => {
    expect(version({ cuts }).cuts).toEqual(want);
  });

  it.each<[string, Record<string, unknown>, number]>([
    ["a guide beyond the known width is dropped", { w: 1920, guides: [{ axis: "x", v: 2000 }, { axis: "x", v: 10.4 }] }, 1],
    ["on an unknown width it stays", { guides: [{ axis: "x", v: 2000 }] }, 1],
    ["height bounds axis y", { h: 100, guides: [{ axis: "y", v: 101 }, { axis: "z", v: 1 }] }, 0],
  ])("%s", (_, raw, count) => {
    expect(version(raw).guides).toHaveLength(count);
  });

  it("keeps the exchange fields only in their forms", () => {
    expect(version({ fbVersionId: 3, fbItemId: "i", fbGroupId: "g", fbFull: true, ref: { itemId: "x" } })).toMatchObject({
      fbVersionId: 3,
      fbItemId: "i",
      fbGroupId: "g",
      fbFull: true,
      ref: { objectId: "", pageId: "", itemId: "x" },
    });
    const bad = version({ fbVersionId: -3, fbItemId: "", fbGroupId: "g".repeat(65), fbFull: true, ref: { itemId: "" } });
    for (const k of ["fbVersionId", "fbItemId", "fbGroupId", "fbFull", "ref"]) expect(k in bad).toBe(false);
  });

  it("sorts notes by time", () => {
    expect(version({ comments: [{ id: "b", t: 5 }, { id: "a", t: 1 }] }).comments.map((c) => c.id)).toEqual(["a", "b"]);
  });
});

describe("drawings and notes", () => {
  const shapes = (list: unknown[]) => norm({ versions: [{ shapes: list }] }).versions[0]!.shapes;
  const note = (raw: Record<string, unknown>) => norm({ versions: [{ comments: [raw] }] }).versions[0]!.comments[0]!;

  it.each<[string, Record<string, unknown>, Record<string, unknown> | null]>([
    ["a line with one point is dropped", { kind: "line", pts: [[0, 0]] }, null],
    ["a pin with one point stays", { kind: "pin", pts: [[0.5, 0.5], [1, 1]] }, { kind: "pin", pts: [[0.5, 0.5]] }],
    ["an unknown kind is a pencil keeping all points", { kind: "blob", pts: [[0, 0], [1, 1], [2, 2]] }, { kind: "pencil", pts: [[0, 0], [1, 1], [1.5, 1.5]] }],
    ["a rect keeps two corners", { kind: "rect", pts: [[0, 0], [1, 1], [0.5, 0.5]] }, { pts: [[0, 0], [1, 1]], color: "#FF4D4D", w: 3 }],
    ["full opacity is not stored", { kind: "line", pts: [[0, 0], [1, 1]], op: 1 }, { op: undefined }],
    ["a brush stores opacity, hardness and blend", { kind: "brush", pts: [[0, 0], [1, 1]], blend: "normal" }, { op: 1, hard: 0.8, w: 24, blend: undefined }],
    ["opacity and width are bounded", { kind: "arrow", pts: [[0, 0], [1, 1]], op: 0, w: 0.1 }, { op: 0.02, w: 0.5 }],
    ["text keeps text and size", { kind: "text", pts: [[-2, 3]], size: 2 }, { pts: [[-0.5, 1.5]], text: "", size: 6 }],
  ])("%s", (_, raw, want) => {
    const got = shapes([raw]);
    if (want === null) expect(got).toEqual([]);
    else matches(got[0]!, want);
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["legacy done true reads as done", { done: true }, { status: "done", done: true }],
    ["argued stays argued with done false", { status: "argued", done: true }, { status: "argued", done: false }],
    ["a legacy shapeId merges into the list", { shapeIds: ["a", "b", "a"], shapeId: "c" }, { shapeIds: ["a", "b", "c"], shapeId: "a" }],
    ["defaults", {}, { n: 1, t: 0, text: "", author: "Автор", status: "open", spent: 0, billed: false, shapeId: null }],
    ["a range needs b above a", { range: { a: 2, b: 2 } }, { range: undefined }],
    ["look effects need a type and are on by default", { fx: [{ type: "blur" }, { on: true }] }, { fx: [{ type: "blur", on: true }] }],
  ])("%s", (_, raw, want) => {
    matches(note(raw), want);
  });
});

describe("walkthrough records", () => {
  const records = (raw: Record<string, unknown>) => norm(raw).records;

  it("a record with one segment stores no segments; two or more are kept", () => {
    const one = records({ records: { set: { src: "a.webm", segments: [{ start_sec: 0, duration_sec: 3 }] } } })!.set!;
    expect("segments" in one).toBe(false);
    const two = records({
      records: { set: { src: "a.webm", segments: [{ start_sec: 0 }, { start_sec: 3, undo: { src: "a", segments: [1] } }] } },
    })!.set!;
    expect(two.segments).toHaveLength(2);
    expect(two.segments![1]!.undo).toEqual({ src: "a" });
  });

  it("sorts look switches by time, then stored order, dropping bad ones", () => {
    const r = records({ records: { set: { src: "a", fx: [[2, "b", 1], [1.23456, "a", 0], [-1, "c", 1], [2, "a", 0], [3, "", 1]] } } })!.set!;
    expect(r.fx).toEqual([[1.235, "a", 0], [2, "b", 1], [2, "a", 0]]);
  });

  it("drops records without a file and keys out of bounds", () => {
    expect(records({ records: { a: { name: "x" }, ["k".repeat(201)]: { src: "s" } } })).toBeUndefined();
    expect(records({ records: { a: { src: "s" } } })!.a).toMatchObject({ name: "Запись разбора", dur: 0, size: 0 });
  });

  it.each<[string, Record<string, unknown>, string]>([
    ["the active version's id in a video session", { mode: "video", activeId: "v1", versions: [{ id: "v1" }, { id: "v2" }] }, "v1"],
    ["fb: and the exchange id", { versions: [{ id: "v1", fbVersionId: 9 }] }, "fb:9"],
    ["set in a still session", { versions: [{ id: "v1", kind: "image" }] }, "set"],
    ["answer in an answer session", { owner: { kind: "fb_answer", thread_id: 1, version_id: 2, answer_id: 3 }, versions: [{ id: "v" }] }, "answer"],
  ])("a legacy record moves under %s", (_, raw, key) => {
    const s = norm({ ...raw, record: { src: "old.webm" } });
    expect(Object.keys(s.records!)).toEqual([key]);
    expect("record" in s).toBe(false);
  });

  it("a legacy record does not replace the one under its key", () => {
    const s = norm({ versions: [{ id: "v", kind: "image" }], records: { set: { src: "new" } }, record: { src: "old" } });
    expect(s.records!.set!.src).toBe("new");
  });
});

describe("the document's review step", () => {
  afterEach(() => setReviewsStep(null));

  it("loads an older document's session through the review rules, keeping unknown members", () => {
    setReviewsStep(normalizeSessions);
    const doc = normalizeDocument({
      reviews: { s: { id: "s", fbLayout: { order: ids(600) }, legacyFlag: 1, versions: [{ id: "v", comments: [{ done: true }] }] } },
    });
    const s = doc.reviews[0] as ReviewSession;
    expect(s.fbLayout!.order).toHaveLength(500);
    expect(s.legacyFlag).toBe(1);
    expect(s.versions[0]!.comments[0]!.status).toBe("done");
  });
});
