import { describe, expect, it } from "vitest";
import { normalizeInbox, normalizeLinks } from "../client/inbox";
import { preferredOption, sendTargets, targetMode, threadOptions, type Target } from "./targets";

const NOW = 1_800_000_000;
const target = (over: Partial<Target> = {}): Target => ({ link_id: 5, title: "Ира", name: "Ира", code: "QN1", until: "", expired: false, ...over });
const threads = (list: Record<string, unknown>[]) => normalizeInbox({ threads: list }).threads;
const out = (id: number, over: Record<string, unknown> = {}) => ({
  thread_id: id,
  direction: "out",
  kind: "video",
  status: "open",
  link_id: 5,
  title: `Работа ${id}`,
  updated_at: id,
  peer: { name: "Ира" },
  versions: [{ version_id: id * 10, n: 2, created_at: 100 }],
  ...over,
});

describe("send targets", () => {
  it("takes allowed and expired links, the last used first, expired by status or by date", () => {
    const links = normalizeLinks({
      send_to: [
        { link_id: 1, code: "A", status: "allowed", until: "2020-01-01" },
        { link_id: 2, code: "B", name: "Бета", alias: "Б", status: "allowed" },
        { link_id: 3, code: "C", status: "pending" },
        { link_id: 4, code: "D", status: "expired" },
      ],
    });
    const list = sendTargets(links, 4, NOW);
    expect(list.map((t) => [t.link_id, t.title, t.expired])).toEqual([
      [4, "D", true],
      [1, "A", true],
      [2, "Б", false],
    ]);
    expect([targetMode([]), targetMode(list.slice(0, 1)), targetMode(list)]).toEqual(["none", "one", "menu"]);
  });
});

describe("thread options", () => {
  it.each([
    ["the own open thread", out(7), target(), "video", [["current", 7, 3, null], ["new", null, null, null]]],
    ["its peer deleted", out(7, { peer: { deleted: true } }), target(), "video", [["current", 7, 3, "peer_deleted"], ["new", null, null, null]]],
    ["closed after the deadline", out(7, { status: "closed" }), target({ expired: true }), "video", [["current", 7, 3, "closed_after_deadline"], ["new", null, null, "link_expired"]]],
    ["closed before the deadline", out(7, { status: "closed" }), target(), "video", [["current", 7, 3, null], ["new", null, null, null]]],
    ["of another kind", out(7, { kind: "images" }), target(), "video", [["current", 7, 3, "kind_mismatch"], ["new", null, null, null]]],
    ["open past the deadline", out(7), target({ expired: true }), "video", [["current", 7, 3, null], ["new", null, null, "link_expired"]]],
  ] as const)("%s", (_, own, tgt, kind, want) => {
    const options = threadOptions(tgt, kind, 7, threads([own]));
    expect(options.map((o) => [o.id, o.threadId, o.n, o.blocked])).toEqual(want);
  });

  it("offers a source thread the inbox does not know as current without a number", () => {
    expect(threadOptions(target(), "video", 99, []).map((o) => [o.id, o.n])).toEqual([["current", null], ["new", null]]);
  });

  it("continues the best other thread of the link and kind: open first, then the latest", () => {
    const list = threads([
      out(1, { updated_at: 50 }),
      out(2, { updated_at: 90, status: "closed" }),
      out(3, { updated_at: 40 }),
      out(4, { updated_at: 99, link_id: 6 }),
      out(5, { updated_at: 98, kind: "images" }),
      out(6, { updated_at: 97, peer: { deleted: true } }),
    ]);
    const [first] = threadOptions(target(), "video", null, list);
    expect(first).toMatchObject({ id: "continue", threadId: 1, n: 2, sentAt: 100 });
  });

  it("continues a closed thread only while the link has not expired", () => {
    const list = threads([out(2, { status: "closed" })]);
    expect(threadOptions(target(), "video", null, list)[0]?.id).toBe("continue");
    const expired = threadOptions(target({ expired: true }), "video", null, list);
    expect(expired.map((o) => o.id)).toEqual(["new"]);
    expect(preferredOption(expired)).toBeNull();
  });

  it("prefers the first option that is not blocked", () => {
    const options = threadOptions(target(), "video", 7, threads([out(7, { kind: "images" })]));
    expect(preferredOption(options)?.id).toBe("new");
  });
});
