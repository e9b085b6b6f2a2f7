import { describe, expect, it } from "vitest";
import { normalizeInbox, normalizeLinks } from "../client/inbox";
import {
  mergeMessages,
  normalizeMessage,
  outgoingAnchor,
  pendingMessages,
  quoteOf,
  reactionChips,
  reactionToSend,
  readAnswer,
  readMarkId,
  replyIsMine,
  sendable,
  textParts,
  writeRule,
  type Message,
} from "./messages";

const msg = (id: number, over: Record<string, unknown> = {}) => normalizeMessage({ id, from: "peer", text: `m${id}`, created_at: id, ...over })!;

describe("messages", () => {
  it("read the service's answer, keeping ids, sides, anchors and reactions", () => {
    const a = readAnswer({
      messages: [
        { id: 3, from: "me", text: "привет", version_id: 9, anchor: { t: 4.5, remark: { id: "n1", n: 2 }, reply: { id: 1, q: "  a \n b ", mine: false } }, created_at: 10, reactions: { me: "👍", peer: "" } },
        { id: 0, from: "me", text: "no id" },
        { id: 4, from: "peer", text: "secret", deleted: true, anchor: { remark: { id: "x".repeat(65) } } },
      ],
      server_time: 100,
      reactions_allowed: ["👍", "👍", "🔥", "x".repeat(17)],
    });
    expect(a.messages).toEqual([
      { id: 3, mine: true, text: "привет", version_id: 9, anchor: { t: 4.5, remark: { id: "n1", n: 2 }, reply: { id: 1, q: "a b", mine: false } }, at: 10, deleted: false, reactions: { me: "👍", peer: null } },
      { id: 4, mine: false, text: "", version_id: null, anchor: null, at: 0, deleted: true, reactions: null },
    ]);
    expect([a.server_time, a.reactions_allowed]).toEqual([100, ["👍", "🔥"]]);
  });

  it("merge by id, the newer answer winning, and start afresh on a full reload", () => {
    const held = [msg(1), msg(2), msg(3)];
    const got = [msg(2, { deleted: true }), msg(5), msg(3, { reactions: { peer: "🔥" } })];
    const merged = mergeMessages(held, got, false);
    expect(merged.map((m) => [m.id, m.deleted, m.reactions?.peer ?? null])).toEqual([
      [1, false, null],
      [2, true, null],
      [3, false, "🔥"],
      [5, false, null],
    ]);
    expect(mergeMessages(held, [msg(5)], true).map((m) => m.id)).toEqual([5]);
  });

  it("quote at most 200 characters with the blanks collapsed", () => {
    expect(quoteOf("а".repeat(200))).toHaveLength(200);
    const long = quoteOf(`${"я".repeat(250)}`);
    expect([...long]).toHaveLength(200);
    expect(long.endsWith("…")).toBe(true);
    expect(quoteOf(" one\t\ttwo\n")).toBe("one two");
  });

  it("reverse the quote's side in a message of the other side", () => {
    const mine = (m: boolean, q: boolean) => replyIsMine({ mine: m, anchor: { reply: { id: 1, q: "", mine: q } } });
    expect([mine(true, true), mine(true, false), mine(false, true), mine(false, false)]).toEqual([true, false, false, true]);
  });

  it("show one chip with 2 when both sides chose the same emoji; choosing one's own again clears it", () => {
    expect(reactionChips({ me: "👍", peer: "👍" })).toEqual([{ emoji: "👍", count: 2, mine: true }]);
    expect(reactionChips({ me: "🔥", peer: "👍" })).toEqual([
      { emoji: "👍", count: 1, mine: false },
      { emoji: "🔥", count: 1, mine: true },
    ]);
    expect([reactionToSend({ me: "👍", peer: null }, "👍"), reactionToSend(null, "👍")]).toEqual([null, "👍"]);
  });

  it("mark the newest own message the other side has read", () => {
    const list = [msg(1, { from: "me" }), msg(2), msg(3, { from: "me" }), msg(5, { from: "me" })];
    expect([readMarkId(list, 4), readMarkId(list, 0)]).toEqual([3, null]);
  });

  it("list the thread's queued messages with their state", () => {
    const queue = {
      ups: [],
      dls: [],
      msgs: [
        { job: "a", thread_id: 7, text: "x", fails: 0, stuck: false, created_at: 1 },
        { job: "b", thread_id: 7, text: "y", fails: 2, stuck: false, err: "net:timeout" },
        { job: "c", thread_id: 7, text: "z", fails: 1, stuck: true, err: "bad_request" },
        { job: "d", thread_id: 8, text: "other" },
      ],
    };
    expect(pendingMessages(queue, 7).map((p) => [p.job, p.state, p.err])).toEqual([
      ["a", "sending", ""],
      ["b", "waiting", "net:timeout"],
      ["c", "failed", "bad_request"],
    ]);
  });
});

describe("sending a message", () => {
  it.each([
    ["я".repeat(4000), true],
    ["я".repeat(4001), false],
    [`  ${"я".repeat(4000)}  `, true],
    ["   \n ", false],
    ["😀".repeat(4000), true],
  ])("a text of %#", (text, ok) => expect(sendable(text)).toBe(ok));

  it("bind the anchor to a moment rounded to 0.01 s, or to a picture, with the reply", () => {
    const reply = msg(4, { text: "  посмотри  финал " }) as Message;
    expect(outgoingAnchor({ t: 12.3456, itemId: "i1", reply })).toEqual({ t: 12.35, reply: { id: 4, q: "посмотри финал", mine: false } });
    expect(outgoingAnchor({ itemId: "i1", remark: { id: "n1", n: 3 } })).toEqual({ item_id: "i1", remark: { id: "n1", n: 3 } });
    expect(outgoingAnchor({})).toBeNull();
  });

  const NOW = 1_800_000_000;
  const th = (over: Record<string, unknown>) => normalizeInbox({ threads: [{ thread_id: 1, status: "open", direction: "out", link_id: 5, peer: {}, ...over }] }).threads[0];
  const links = normalizeLinks({ send_to: [{ link_id: 5, until: "2020-01-01", status: "expired" }] });

  it.each([
    ["no thread", undefined, { ok: false, why: "no_thread" }],
    ["a deleted peer", th({ peer: { deleted: true }, direction: "in" }), { ok: false, why: "peer_deleted" }],
    ["an outgoing thread past its link's date", th({}), { ok: false, why: "expired" }],
    ["…that is open and finishing", th({ finishing: true }), { ok: true, closedNote: false }],
    ["…that is closed and finishing", th({ finishing: true, status: "closed" }), { ok: false, why: "expired" }],
    ["an incoming closed thread", th({ direction: "in", status: "closed" }), { ok: true, closedNote: true }],
  ])("writing into %s", (_, thread, want) => expect(writeRule(thread, links, NOW)).toEqual(want));
});

describe("addresses in a message", () => {
  it.each([
    ["see https://example.com/a?b=1.", [{ text: "see " }, { text: "https://example.com/a?b=1", href: "https://example.com/a?b=1" }, { text: "." }]],
    ["mail mailto:a@b.c now", [{ text: "mail " }, { text: "mailto:a@b.c", href: "mailto:a@b.c" }, { text: " now" }]],
    ["javascript:alert(1) and file:///etc/passwd", [{ text: "javascript:alert(1) and file:///etc/passwd" }]],
    ['<img src=x onerror="alert(1)">', [{ text: '<img src=x onerror="alert(1)">' }]],
  ])("%j", (text, parts) => expect(textParts(text)).toEqual(parts));
});
