import { describe, expect, it } from "vitest";
import {
  addCut,
  addNote,
  addShape,
  addVersion,
  comparePartner,
  deleteNote,
  deleteShape,
  lookNotesAt,
  nextOtherVersion,
  ownSourceSession,
  takeSentEntries,
  patchNote,
  pins,
  removeCut,
  removeVersion,
  segments,
  shapesAt,
  shownNotes,
  stepShape,
  stripRecTimes,
  timecode,
} from "./ops";
import { normalizeSession, type ReviewSession } from "./session";

const session = (raw: Record<string, unknown>): ReviewSession => normalizeSession(raw)!;
const line = (t: number, extra: Record<string, unknown> = {}) => ({ kind: "line", t, pts: [[0, 0], [1, 1]], ...extra });
const v1 = (s: ReviewSession) => s.versions[0]!;

describe("versions", () => {
  it("a first picture makes a still session; numbers continue from the highest", () => {
    let s = session({ name: "x" });
    s = addVersion(s, { src: "a.png", kind: "image" });
    expect(s.mode).toBe("static");
    s = addVersion(session({ versions: [{ id: "a", n: 4 }] }), { src: "b.mp4" });
    expect(s.versions.map((v) => v.n)).toEqual([4, 5]);
    expect(s.activeId).toBe(s.versions[1]!.id);
    expect(s.editedAt).not.toBeNull();
  });

  it("removing the active version moves to the last; the input is untouched", () => {
    const s = session({ activeId: "b", versions: [{ id: "a" }, { id: "b" }, { id: "c" }] });
    const next = removeVersion(s, "b");
    expect(next.activeId).toBe("c");
    expect(s.versions).toHaveLength(3);
  });

  it.each<[string, string, string | null, string | null]>([
    ["previous version", "c", null, "b"],
    ["the first pairs with the second", "a", null, "b"],
    ["a chosen partner", "a", "c", "c"],
  ])("compare partner: %s", (_, id, chosen, want) => {
    const s = session({ versions: [{ id: "a" }, { id: "b" }, { id: "c" }] });
    expect(comparePartner(s, id, chosen)?.id ?? null).toBe(want);
  });

  it("next other version cycles past the excluded one", () => {
    const s = session({ versions: [{ id: "a" }, { id: "b" }, { id: "c" }] });
    expect([nextOtherVersion(s, "b", "a")?.id, nextOtherVersion(s, "b", "c")?.id]).toEqual(["c", "a"]);
    expect(comparePartner(session({ versions: [{ id: "a" }] }), "a")).toBeNull();
  });
});

describe("notes and drawings", () => {
  const base = () => session({ versions: [{ id: "v", comments: [{ id: "n1", n: 3, t: 1 }] }, { id: "w", comments: [{ id: "m", n: 7, t: 2 }] }] });

  it("a new note takes the highest number over all versions", () => {
    const { session: s, note } = addNote(base(), "v", { t: 0.5, text: "x" });
    expect(note!.n).toBe(8);
    expect(v1(s).comments.map((c) => c.id)).toEqual([note!.id, "n1"]);
  });

  it.each<[string, number, boolean]>([
    ["0.01 s after a note joins it", 1.01, true],
    ["0.02 s after a note still joins it", 1.02, true],
    ["0.03 s after starts a new note", 1.03, false],
  ])("a drawing %s", (_, t, joins) => {
    const { session: s, shape, noteId } = addShape(base(), "v", line(t));
    const notes = v1(s).comments;
    expect(noteId === "n1").toBe(joins);
    expect(notes).toHaveLength(joins ? 1 : 2);
    const owner = notes.find((c) => c.id === noteId)!;
    expect(owner.shapeIds).toContain(shape!.id);
    expect(owner.shapeId).toBe(shape!.id);
  });

  it("a drawing for a given note joins it; a new note takes the drawing's author and recording time", () => {
    const joined = addShape(base(), "v", line(9), { noteId: "n1" });
    expect(joined.noteId).toBe("n1");
    const made = addShape(base(), "v", line(9, { recT: 4 }), { author: "Ира" });
    const note = v1(made.session).comments.find((c) => c.id === made.noteId)!;
    expect(note).toMatchObject({ t: 9, text: "", author: "Ира", recT: 4, n: 8 });
  });

  it("an invalid drawing adds nothing", () => {
    const s = base();
    expect(addShape(s, "v", { kind: "line", pts: [[0, 0]] }).session).toBe(s);
  });

  it("deleting a note deletes its drawings; deleting a drawing leaves its note", () => {
    const { session: s, shape } = addShape(base(), "v", line(1));
    expect(v1(deleteNote(s, "v", "n1")).shapes).toEqual([]);
    const kept = v1(deleteShape(s, "v", shape!.id));
    expect([kept.shapes.length, kept.comments[0]!.shapeIds, kept.comments[0]!.shapeId]).toEqual([0, [], null]);
  });

  it.each<[Partial<{ status: "done" | "doing"; done: boolean }>, string, boolean]>([
    [{ status: "done" }, "done", true],
    [{ status: "doing" }, "doing", false],
    [{ done: true }, "done", true],
    [{ done: false }, "open", false],
  ])("patching %o gives %s", (patch, status, done) => {
    expect(v1(patchNote(base(), "v", "n1", patch)).comments[0]).toMatchObject({ status, done });
  });

  it("a drawing steps over drawings of other notes", () => {
    let s = session({ versions: [{ id: "v", comments: [{ id: "a", t: 1 }, { id: "b", t: 5 }] }] });
    const add = (t: number, noteId: string) => {
      const r = addShape(s, "v", line(t), { noteId });
      s = r.session;
      return r.shape!.id;
    };
    const a1 = add(1, "a");
    const b1 = add(5, "b");
    const a2 = add(1, "a");
    s = stepShape(s, "v", a1, 1);
    expect(v1(s).shapes.map((x) => x.id)).toEqual([a2, b1, a1]);
  });
});

describe("cuts", () => {
  const s = session({ versions: [{ id: "v", dur: 10, cuts: [2] }] });

  it.each<[string, number, number[]]>([
    ["rounded to a millisecond", 4.12345, [2, 4.123]],
    ["within 0.02 s of a cut ignored", 2.015, [2]],
    ["0.021 s away kept", 2.021, [2, 2.021]],
    ["at 0 ignored", 0, [2]],
  ])("a new cut %s", (_, at, want) => {
    expect(v1(addCut(s, "v", at)).cuts).toEqual(want);
  });

  it("removing near a cut removes it; segments span 0, the cuts and the duration", () => {
    expect(v1(removeCut(s, "v", 2.01)).cuts).toEqual([]);
    expect(segments(v1(addCut(s, "v", 6)))).toEqual([
      { a: 0, b: 2 },
      { a: 2, b: 6 },
      { a: 6, b: 10 },
    ]);
  });
});

describe("what is shown", () => {
  const s = (scope: string) =>
    session({
      scope,
      activeId: "b",
      versions: [
        { id: "a", n: 1, comments: [{ id: "x", n: 2, t: 1, recT: 8 }], shapes: [{ id: "sa", kind: "pin", pts: [[0.1, 0.2]], t: 1 }] },
        {
          id: "b",
          n: 2,
          comments: [
            { id: "y", n: 1, t: 1, shapeIds: ["sb"], text: "<p>Сделать <b>ярче</b></p>\n  здесь" },
            { id: "z", n: 3, t: 3 },
          ],
          shapes: [{ id: "sb", kind: "pin", pts: [[0.3, 0.4]], t: 1.01, color: "#000000" }],
        },
      ],
    });

  it.each<[string, Array<[string, number]>]>([
    ["current", [["y", 1], ["z", 1]]],
    ["dim", [["y", 1], ["x", 0.4], ["z", 1]]],
    ["all", [["y", 1], ["x", 1], ["z", 1]]],
  ])("notes under the scope %s, by time then number", (scope, want) => {
    expect(shownNotes(s(scope)).map((n) => [n.id, n.alpha])).toEqual(want);
  });

  it("notes recorded after the recording time are hidden", () => {
    expect(shownNotes(s("all"), 5).map((n) => n.id)).toEqual(["y", "z"]);
  });

  it("drawings at a time, dimmed to a quarter while another note is selected", () => {
    const got = shapesAt(s("all"), 1, { selectedNoteId: "y" });
    expect(got.map((g) => [g.shape.id, g.alpha, g.noteN])).toEqual([
      ["sa", 0.25, null],
      ["sb", 1, 1],
    ]);
    expect(shapesAt(s("all"), 1.05)).toEqual([]);
  });

  it("pins of the active version carry the plain note text", () => {
    expect(pins(s("current"))).toEqual([{ n: 1, noteId: "y", at: [0.3, 0.4], color: "#000000", text: "Сделать ярче здесь", status: "open" }]);
  });

  it("a look applies over its range, else over its cut segment", () => {
    const v = session({
      versions: [{ id: "v", dur: 10, cuts: [5], comments: [{ id: "r", t: 0, fx: [{ type: "blur" }], range: { a: 7, b: 8 } }, { id: "c", t: 1, fx: [{ type: "hue" }] }] }],
    }).versions[0]!;
    expect(lookNotesAt(v, 7.5).map((c) => c.id)).toEqual(["r"]);
    expect(lookNotesAt(v, 4).map((c) => c.id)).toEqual(["c"]);
    expect(lookNotesAt(v, 6).map((c) => c.id)).toEqual([]);
  });

  it("recording times at or after a point are forgotten in the record's scope", () => {
    const out = stripRecTimes(session({ mode: "static", versions: [{ id: "a", comments: [{ id: "p", recT: 2 }, { id: "q", recT: 5 }] }] }), "set", 2);
    expect(v1(out).comments.map((c) => c.recT)).toEqual([undefined, undefined]);
  });
});

describe("time code", () => {
  it.each<[number, string]>([
    [0, "00:00.00"],
    [7 / 25, "00:00.28"],
    [29 / 25, "00:01.16"],
    [1499 / 25, "00:59.96"],
    [1500 / 25, "01:00.00"],
    [61.999, "01:01.99"],
    [-3, "00:00.00"],
    [3599.5, "59:59.50"],
  ])("%s s reads %s", (sec, want) => {
    expect(timecode(sec)).toBe(want);
  });
});

describe("own source sessions", () => {
  const file = (role: string, name: string, extra: Record<string, unknown> = {}) => ({ name, path: `/k/${name}`, role, ...extra });
  const sent = {
    "12": { session: "canvas:c1", version_id: 12, thread_id: 7, n: 2, files: [file("frame_full", "a.png", { item_id: "i1", group_id: "g1" }), file("image", "", { item_id: "i2" })] },
    "11": { session: "canvas:c1", version_id: 11, thread_id: 7, n: 1, files: [file("video", "cut.mp4")] },
    "13": { session: "montage:m", version_id: 13, thread_id: 8, n: 1, files: [file("video", "m.mp4")] },
    "14": { session: "canvas:c1", version_id: 0, n: 3, files: [file("image", "x.png")] },
  };

  it("a new own session is named by its title, still for a canvas", () => {
    expect(ownSourceSession("canvas:c1", "  ", "u1")).toMatchObject({ name: "—", fbSource: "canvas:c1", mode: "static", unitId: "u1", versions: [] });
    expect(ownSourceSession("montage:m", "Ролик").mode).toBe("video");
  });

  it("takes the sent entries of its key in number order, once", () => {
    const s = takeSentEntries(ownSourceSession("canvas:c1", "Холст"), sent);
    expect(s.versions.map((v) => [v.n, v.name, v.kind, v.fbVersionId, v.fbItemId, v.fbGroupId, v.fbFull])).toEqual([
      [1, "v1", "video", 11, undefined, undefined, undefined],
      [2, "v2 · a.png", "image", 12, "i1", "g1", true],
      [3, "v2 · 2", "image", 12, "i2", undefined, undefined],
    ]);
    expect([s.fbThreadId, s.activeId]).toEqual([7, s.versions[0]!.id]);
    expect(takeSentEntries(s, sent)).toBe(s);
  });
});
