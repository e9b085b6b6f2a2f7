import { describe, expect, it } from "vitest";
import {
  buildThreads,
  normalizeAttachment,
  normalizeMessage,
  supportEmoji,
  supportFileKind,
  supportInitialPick,
  supportSplitThreads,
  supportThreadTitle,
  supportTime,
  type SupportMessage,
} from "./model";

const msg = (over: Partial<SupportMessage> & { ticket_id: number }): SupportMessage =>
  normalizeMessage({ author: "user", text: "", at: 0, status: "", id: 1, reactions: {}, attachments: [], ...over });

describe("message normalisation", () => {
  it("keeps integer ids, true-only deleted, known emojis, and clears a deleted message", () => {
    const m = normalizeMessage({ ticket_id: 3, id: 2.5, deleted: 1, reactions: { user: " 👍 ", support: "🤷" }, attachments: "x" });
    expect(m).toMatchObject({ id: null, deleted: false, reactions: { user: "👍", support: null }, attachments: [] });
    const d = normalizeMessage({ ticket_id: 3, id: 4, deleted: true, reactions: { user: "👍" }, attachments: [{ id: "a" }] });
    expect(d).toMatchObject({ id: 4, deleted: true, reactions: { user: null, support: null }, attachments: [] });
  });

  it.each([
    [{ id: 7, name: "a.png", size: 12, mime: " Image/PNG ", inline_safe: true }, { id: "7", name: "a.png", size: 12, mime: "image/png", inline_safe: true }],
    [{ id: " x ", name: 3, size: -1, mime: 5, inline_safe: "true" }, { id: "x", name: "", size: 0, mime: "", inline_safe: false }],
    [{ id: "  " }, null],
    ["file", null],
  ])("attachment %j", (input, want) => expect(normalizeAttachment(input)).toEqual(want));

  it("reads emojis with or without the variation selector", () => {
    expect(supportEmoji("❤")).toBe("❤️");
    expect(supportEmoji("❤️")).toBe("❤️");
    expect(supportEmoji("")).toBeNull();
    expect(supportEmoji(5)).toBeNull();
  });
});

describe("times", () => {
  it.each([
    [1700000000, 1700000000000],
    [1700000000000, 1700000000000],
    ["1700000000", 1700000000000],
    ["2023-11-14T22:13:20Z", 1700000000000],
    ["not a date", 0],
    [null, 0],
    [Number.NaN, 0],
  ])("%j", (at, want) => expect(supportTime(at)).toBe(want));
});

describe("threads", () => {
  it("groups by request, orders messages and threads, and takes the first given status", () => {
    const list = [
      msg({ ticket_id: 1, at: 300, author: "support", status: "", id: 12 }),
      msg({ ticket_id: 1, at: 100, status: "closed", id: 11 }),
      msg({ ticket_id: 2, at: 1_000_000_000_000 * 1.7, id: 21 }),
      msg({ ticket_id: 3, at: 50, id: 31 }),
      msg({ ticket_id: 3, at: "1970-01-01T00:01:00Z", author: "support", id: 32 }),
      msg({ ticket_id: 4, at: 70, status: "weird", id: 41 }),
    ];
    const threads = buildThreads(list);
    expect(threads.map((t) => t.id)).toEqual([2, 1, 4, 3]);
    const byId = Object.fromEntries(threads.map((t) => [t.id, t]));
    expect(byId[1]).toMatchObject({ status: "closed", last: 300_000, lastReply: 300_000 });
    expect(byId[1]!.messages.map((m) => m.id)).toEqual([11, 12]);
    expect(byId[3]).toMatchObject({ status: "answered", last: 60_000, lastReply: 60_000 });
    expect(byId[4]).toMatchObject({ status: "open", lastReply: 0 });
  });

  it("titles a thread by the user's first line, a file, or a cut line", () => {
    const files = [{ id: "f", name: "C:\\shots\\ screen.png ", size: 1, mime: "image/png", inline_safe: true }];
    const [a] = buildThreads([msg({ ticket_id: 1, text: "\n  \n", attachments: files })]);
    expect(supportThreadTitle(a!)).toBe("📎 screen.png");
    const [b] = buildThreads([msg({ ticket_id: 1, author: "support", text: "hello" }), msg({ ticket_id: 1, at: 5, text: "\n first \nsecond" })]);
    expect(supportThreadTitle(b!)).toBe("first");
    const [c] = buildThreads([msg({ ticket_id: 1, text: "x".repeat(61) })]);
    expect(supportThreadTitle(c!)).toBe(`${"x".repeat(59)}…`);
    expect(supportThreadTitle(c!, 61)).toBe("x".repeat(61));
  });

  it("splits unread live threads first and picks the first selection", () => {
    const threads = buildThreads([
      msg({ ticket_id: 1, at: 400 }),
      msg({ ticket_id: 2, at: 100, author: "support" }),
      msg({ ticket_id: 3, at: 300, status: "closed" }),
      msg({ ticket_id: 4, at: 200, status: "closed" }),
    ]);
    const unread = (t: { id: number }) => t.id === 2;
    const split = supportSplitThreads(threads, unread);
    expect(split.live.map((t) => t.id)).toEqual([2, 1]);
    expect(split.closed.map((t) => t.id)).toEqual([3, 4]);
    expect(supportInitialPick(threads, unread)).toBe(2);
    expect(supportInitialPick([], unread)).toBe("new");
    expect(supportInitialPick(split.closed, unread)).toBeNull();
  });
});

describe("file kinds", () => {
  it.each([
    ["Shot.PNG", "image", "🖼️"],
    ["dir/report.docx", "doc", "📄"],
    ["a.csv", "sheet", "📊"],
    ["deck.odp", "slides", "📽️"],
    ["x.tar", "archive", "🗜️"],
    ["clip.m4v", "video", "🎞️"],
    ["scene.blend", "blender", "🧊"],
    ["log.json", "text", "📝"],
    ["noext", "file", "📎"],
    [".png", "file", "📎"],
    ["a.exe", "file", "📎"],
  ])("%s", (name, kind, icon) => expect(supportFileKind({ name })).toEqual({ kind, icon }));
});
