import { describe, expect, it } from "vitest";
import type { CanvasDoc, CanvasItem } from "../model/types";
import { addReply, commentsOf, commentTitle, deleteReply, editReply, messageCount, newComment, pinAt, withComment } from "./model";

const now = new Date("2026-01-02T03:04:05Z");
const pic: CanvasItem = { id: "p", type: "img", x: 100, y: 100, w: 200, h: 100, src: "x" };

describe("board comments", () => {
  it("numbers a new pin one past the largest, gaps left by deleted ones included", () => {
    let doc: CanvasDoc = { v: 2, items: [] };
    for (const id of ["a", "b", "c"]) doc = { ...doc, comments: [...commentsOf(doc), newComment(doc, { x: 0, y: 0 }, null, id, now)] };
    doc = withComment(doc, "b", () => null);
    expect(newComment(doc, { x: 1, y: 1 }, null, "d", now).n).toBe(4);
  });

  it("follows its item when it moves or resizes, and falls back to its point when the item hides or goes", () => {
    const doc: CanvasDoc = { v: 2, items: [pic] };
    const c = newComment(doc, { x: 150, y: 175 }, pic, "c", now);
    expect(c).toMatchObject({ itemId: "p", fx: 0.25, fy: 0.75, x: 150, y: 175 });
    expect(pinAt(c, [{ ...pic, x: 0, y: 0, w: 400, h: 40 }])).toEqual({ x: 100, y: 30 });
    expect(pinAt(c, [{ ...pic, hidden: true }])).toEqual({ x: 150, y: 175 });
    expect(pinAt(c, [])).toEqual({ x: 150, y: 175 });
    expect(newComment(doc, { x: 150, y: 175 }, { ...pic, locked: true }, "d", now).itemId).toBeUndefined();
    expect(newComment(doc, { x: 150, y: 175 }, { ...pic, w: 0 }, "d", now).itemId).toBeUndefined();
  });

  it("titles by the first non-blank line and counts the thread's messages", () => {
    const c = newComment({ v: 2, items: [] }, { x: 0, y: 0 }, null, "c", now);
    expect(commentTitle({ ...c, text: "\n  \n" })).toBeNull();
    expect(commentTitle({ ...c, text: "\n  first  \nsecond" })).toBe("first");
    const two = addReply(addReply(c, "r1", "one", now), "r2", "two", now);
    expect(messageCount(two)).toBe(3);
    const edited = editReply(two, "r1", "uno", new Date("2026-02-02T00:00:00Z"));
    expect(edited.replies![0]).toMatchObject({ text: "uno", editedAt: "2026-02-02T00:00:00.000Z" });
    expect(deleteReply(edited, "r1").replies!.map((r) => r.id)).toEqual(["r2"]);
  });
});
