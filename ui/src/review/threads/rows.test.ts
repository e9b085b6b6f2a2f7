import { describe, expect, it } from "vitest";
import { emptyQueue, normalizeInbox, normalizeLinks } from "../client/inbox";
import { badgeColour, BADGE_COLOURS, DEFAULT_FILTER, facets, groupRows, initials, listRows, stateCounts, threadRows, waitParts, type ListFilter } from "./rows";

const thread = (id: number, over: Record<string, unknown> = {}) => ({
  thread_id: id,
  direction: "in",
  kind: "video",
  status: "open",
  title: `Работа ${id}`,
  peer: { name: "Ира Лис", code: "QN1" },
  updated_at: id * 10,
  versions: [{ version_id: id, n: 1, status: "waiting", source: "session" }],
  ...over,
});

const rowsOf = (list: Record<string, unknown>[], queue = emptyQueue().queue) =>
  threadRows(normalizeInbox({ threads: list }).threads, {
    links: normalizeLinks({ send_to: [{ link_id: 5, code: "QN9", name: "Олег", alias: "Наставник", status: "allowed" }] }),
    queue,
    fresh: new Set([4]),
  });

const ids = (f: Partial<ListFilter>, list: Record<string, unknown>[]) => listRows(rowsOf(list), { ...DEFAULT_FILTER, ...f }).map((r) => r.thread_id);

describe("thread rows", () => {
  it("name the link's own title for outgoing threads, and mark what needs marking", () => {
    const [out, gone, soon] = rowsOf([
      thread(1, { direction: "out", link_id: 5, finishing: true }),
      thread(2, { peer: { deleted: true }, status: "closed", closed_reason: "expired" }),
      thread(3, { versions: [{ version_id: 3, n: 2, answer: { answer_id: 1, expires_soon: true } }] }),
    ]);
    expect([out!.peer, out!.marks]).toEqual(["Наставник", ["rework"]]);
    expect([gone!.peer, gone!.marks]).toEqual(["Собеседник удалён", ["closed_exp"]]);
    expect([soon!.n, soon!.marks]).toEqual([2, ["soon"]]);
  });

  it("skip threads without a positive id", () => {
    expect(rowsOf([thread(0), thread(-1), thread(5)]).map((r) => r.thread_id)).toEqual([5]);
  });

  it.each([
    ["counts from the service", { unread_versions: 0, unread_answers: 1 }, 1, true],
    ["counts at zero win over the fresh set", { unread_versions: 0, unread_answers: 0 }, 4, false],
    ["no counts: the fresh set", {}, 4, true],
    ["unread messages", { unread_versions: 0, unread_messages: 2 }, 1, true],
  ])("unread: %s", (_, over, id, unread) => {
    expect(rowsOf([thread(id, over)])[0]!.unread).toBe(unread);
  });

  it("take the first queue entry of the thread as the transfer", () => {
    const queue = {
      ups: [
        { thread_id: 9, total: 10, sent: 5, stuck: false },
        { thread_id: 1, prep: { kind: "transcode", pct: 0.42, failed: false } },
        { thread_id: 2, total: 200, sent: 50, stuck: true },
      ],
      dls: [{ thread_id: 3, files: 4, done: 1, no_space: false, err: "" }, { thread_id: 2, files: 1, done: 0 }],
      msgs: [],
    };
    const rows = rowsOf([thread(1), thread(2), thread(3), thread(4)], queue);
    expect(rows.map((r) => r.transfer)).toEqual([
      { kind: "prep", pct: 42, failed: false },
      { kind: "up", pct: 25, failed: true },
      { kind: "dl", pct: 25, failed: false },
      null,
    ]);
  });
});

describe("thread list", () => {
  const list = [
    thread(1, { waiting_on: "receiver", waiting_since: 500, label: "Поток А" }),
    thread(2, { waiting_on: "receiver", waiting_since: 300 }),
    thread(3, { direction: "out", waiting_on: "receiver", updated_at: 90, kind: "images", label: "Поток Б" }),
    thread(4, { waiting_on: "sender", updated_at: 80, versions: [{ n: 1, source: "canvas" }], kind: "images" }),
    thread(5, { status: "closed", closed_at: 700 }),
    thread(6, { status: "closed", updated_at: 900, kind: "frame" }),
    thread(7, { direction: "out", waiting_on: "", updated_at: 95, title: "Афиша", peer: { name: "Олег" } }),
  ];

  it.each([
    ["active by default, the user's turn first, longest waiting first", {}, [2, 1, 7, 3, 4]],
    ["closed, newest closing first", { state: "closed" }, [6, 5]],
    ["sent by the user", { direction: "out" }, [7, 3]],
    ["one label", { label: "Поток Б" }, [3]],
    ["one peer", { peer: "Олег" }, [7]],
    ["search in title or peer, trimmed and in any case", { search: "  АФИ " }, [7]],
    ["pictures", { kind: "images" }, [3, 4]],
    ["from the canvas: source or frame kind", { kind: "canvas" }, [4]],
    ["closed frames from the canvas", { state: "closed", kind: "canvas" }, [6]],
  ] as const)("%s", (_, f, want) => expect(ids(f as Partial<ListFilter>, list)).toEqual(want));

  it("groups the active rows by whose turn it is and hides empty groups", () => {
    const groups = groupRows(listRows(rowsOf(list), DEFAULT_FILTER));
    expect(groups.map((g) => [g.id, g.rows.map((r) => r.thread_id)])).toEqual([
      ["yours", [2, 1]],
      ["theirs", [3, 4]],
      ["rest", [7]],
    ]);
    expect(groupRows(listRows(rowsOf(list), { ...DEFAULT_FILTER, state: "closed" })).map((g) => g.id)).toEqual(["closed"]);
  });

  it("counts labels, peers and states", () => {
    const rows = rowsOf(list);
    expect(facets(rows, DEFAULT_FILTER, "label")).toEqual([
      { value: "Поток А", count: 1 },
      { value: "Поток Б", count: 1 },
    ]);
    expect(facets(rows, DEFAULT_FILTER, "peer").map((p) => p.value)).toEqual(["Ира Лис", "Олег"]);
    expect(stateCounts(rows, DEFAULT_FILTER)).toEqual({ active: 5, closed: 2 });
    expect(stateCounts(rows, { ...DEFAULT_FILTER, direction: "out" })).toEqual({ active: 2, closed: 0 });
  });
});

describe("peer badges and waiting times", () => {
  it("take the first letters of two words and a stable colour", () => {
    expect([initials("анна мария лис"), initials("Олег"), initials("  ")]).toEqual(["АМ", "О", ""]);
    expect(BADGE_COLOURS).toContain(badgeColour("Ира Лис"));
    expect(badgeColour("Ира Лис")).toBe(badgeColour("Ира Лис"));
  });

  it.each([
    [10, { unit: "min", n: 1 }],
    [3599, { unit: "min", n: 59 }],
    [3600, { unit: "h", n: 1 }],
    [86399, { unit: "h", n: 23 }],
    [86400 * 3, { unit: "d", n: 3 }],
  ])("%i s", (s, want) => expect(waitParts(s)).toEqual(want));
});
