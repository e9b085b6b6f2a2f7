import { describe, expect, it } from "vitest";
import type { CanvasDoc, CanvasItem } from "../model/types";
import { attachmentOf, withAttachment, withoutAttachment, type AttachDeps } from "./attachments";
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

describe("comment attachments", () => {
  const file = (name: string, type: string) => new File(["x"], name, { type });
  const ids = () => {
    let n = 0;
    return () => `a${++n}`;
  };

  it("stores pictures in the media store and files in the project library", async () => {
    const stored: string[] = [];
    const deps: AttachDeps = {
      storePicture: async (f) => (stored.push(f.name), `local-media://${f.name || "p"}.png`),
      importFile: async () => "m7",
      newId: ids(),
    };
    expect(await attachmentOf(file("shot.png", "image/png"), deps, "Изображение")).toEqual({ id: "a1", kind: "image", ref: "local-media://shot.png.png", name: "shot.png" });
    expect(await attachmentOf(file("", "image/png"), deps, "Изображение")).toMatchObject({ kind: "image", name: "Изображение" });
    expect(await attachmentOf(file("brief.pdf", "application/pdf"), deps, "Изображение")).toEqual({ id: "a3", kind: "file", ref: "library://m7", name: "brief.pdf" });
    expect(stored).toEqual(["shot.png", ""]);
  });

  it("a file without a project library is kept in the media store", async () => {
    const deps: AttachDeps = { storePicture: async () => "local-media://f.bin", newId: ids() };
    expect(await attachmentOf(file("notes.txt", "text/plain"), deps, "Изображение")).toMatchObject({ kind: "file", ref: "local-media://f.bin" });
  });

  it("a failed upload throws and adds nothing", async () => {
    const deps: AttachDeps = { storePicture: async () => Promise.reject(new Error("upload broke")), newId: ids() };
    await expect(attachmentOf(file("big.png", "image/png"), deps, "Изображение")).rejects.toThrow("upload broke");
  });

  it("adds and removes attachments of a thread", () => {
    const c = newComment({ v: 2, items: [] }, { x: 0, y: 0 }, null, "c", now);
    const a = { id: "x", kind: "image" as const, ref: "local-media://a.png", name: "a.png" };
    const b = { id: "y", kind: "file" as const, ref: "library://m1", name: "b.pdf" };
    const both = withAttachment(withAttachment(c, a), b);
    expect(both.attachments).toEqual([a, b]);
    expect(withoutAttachment(both, "x").attachments).toEqual([b]);
  });
});
