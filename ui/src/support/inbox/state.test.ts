// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const native = vi.hoisted(() => ({
  inbox: vi.fn(),
  inboxSaved: vi.fn(),
  react: vi.fn(),
  deleteMessage: vi.fn(),
  close: vi.fn(),
  send: vi.fn(),
  reply: vi.fn(),
  preview: vi.fn(),
  save: vi.fn(),
  deleteEmail: vi.fn(),
  root: vi.fn(),
}));

vi.mock("../../core/native/support", () => ({
  supportApi: native,
  onSupportFileProgress: vi.fn(async () => () => {}),
}));
vi.mock("../../core/native/storage", () => ({ storageApi: { getStorageRoot: native.root } }));

import { getUiPrefs, loadUiPrefs } from "../../core/settings/ui";
import * as S from "./state";

const T0 = 1_800_000_000_000;
const ans = (ticket: number, at: number, author = "support", extra: Record<string, unknown> = {}) => ({
  ticket_id: ticket, id: ticket * 100 + (at % 100), author, text: "t", at, status: "", reactions: {}, attachments: [], ...extra,
});

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  for (const f of Object.values(native)) f.mockReset();
  native.root.mockResolvedValue("/data");
  native.inbox.mockResolvedValue([]);
  native.inboxSaved.mockResolvedValue(null);
  loadUiPrefs({});
  S.supportResetForTests();
});
afterEach(() => vi.useRealTimers());

describe("loading", () => {
  it("shares a running load, skips one within 5 s, and asks again after a send", async () => {
    const a = S.supportRefresh();
    const b = S.supportRefresh();
    await Promise.all([a, b]);
    expect(native.inbox).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(3000);
    await S.supportRefresh();
    expect(native.inbox).toHaveBeenCalledTimes(1);
    native.send.mockResolvedValue({ id: 9, diag_dropped: true, message_id: 1.5 });
    await expect(S.supportSend("support", "hi", "", null, [], "k")).resolves.toEqual({ id: 9, diagDropped: true, messageId: null });
    expect(native.send).toHaveBeenCalledWith({ kind: "support", text: "hi", email: null, diag: null, attachments: null, retryKey: "k" });
    await vi.waitFor(() => expect(native.inbox).toHaveBeenCalledTimes(2));
  });

  it("keeps the list on a failed load and reports its text", async () => {
    native.inbox.mockResolvedValueOnce([ans(1, 100)]);
    await S.supportRefresh();
    vi.advanceTimersByTime(6000);
    native.inbox.mockRejectedValueOnce("net:timeout");
    const snap = await S.supportRefresh();
    expect(snap).toMatchObject({ err: "net:timeout", loaded: true });
    expect(snap.items).toHaveLength(1);
  });

  it("without the service from the start, shows the copy an earlier run kept, announced to nobody, until a load succeeds", async () => {
    const heard: number[][] = [];
    S.supportOnNewReplies((threads) => heard.push(threads.map((t) => t.id)));
    native.inbox.mockRejectedValue("net:connect");
    native.inboxSaved.mockResolvedValue({ saved_at: T0 - 86_400_000, items: [ans(1, (T0 - 90_000_000) / 1000, "user"), ans(1, (T0 - 89_000_000) / 1000)] });
    let snap = await S.supportRefresh();
    expect(snap).toMatchObject({ err: "net:connect", errAt: T0, savedAt: T0 - 86_400_000, loaded: false });
    expect(snap.threads.map((t) => [t.id, t.messages.length])).toEqual([[1, 2]]);
    vi.advanceTimersByTime(6000);
    await S.supportRefresh();
    expect(native.inboxSaved).toHaveBeenCalledTimes(1);
    expect(heard).toEqual([]);

    native.inbox.mockResolvedValue([ans(2, T0 / 1000 - 10, "user")]);
    vi.advanceTimersByTime(6000);
    snap = await S.supportRefresh();
    expect(snap).toMatchObject({ err: "", errAt: 0, savedAt: 0, loaded: true });
    expect(snap.threads.map((t) => t.id)).toEqual([2]);
  });

  it("a failure after a good load of this run keeps that list and asks for no copy", async () => {
    native.inbox.mockResolvedValueOnce([ans(1, 100)]);
    await S.supportRefresh();
    vi.advanceTimersByTime(6000);
    native.inbox.mockRejectedValueOnce("net:cooldown:30");
    const snap = await S.supportRefresh();
    expect(snap).toMatchObject({ err: "net:cooldown:30", errAt: T0 + 6000, savedAt: 0 });
    expect(native.inboxSaved).not.toHaveBeenCalled();
  });

  it("polls at 20 s while a thread is watched, 120 s with an open request, 900 s otherwise", async () => {
    native.inbox.mockResolvedValue([ans(1, T0 - 5000, "user")]);
    S.supportStartPolling();
    S.supportStartPolling();
    await vi.waitFor(() => expect(native.inbox).toHaveBeenCalledTimes(1));
    await vi.advanceTimersByTimeAsync(119_000);
    expect(native.inbox).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(native.inbox).toHaveBeenCalledTimes(2);
    const stop = S.supportWatchThread();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(native.inbox).toHaveBeenCalledTimes(3);
    stop();
    stop();
    native.inbox.mockResolvedValue([ans(1, T0 - 5000, "user", { status: "closed" })]);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(native.inbox).toHaveBeenCalledTimes(4);
    await vi.advanceTimersByTimeAsync(899_000);
    expect(native.inbox).toHaveBeenCalledTimes(4);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(native.inbox).toHaveBeenCalledTimes(5);
  });
});

describe("unread, seen and the announcement", () => {
  it("with a storage root and no marks every answer is unread; marking seen clears it", async () => {
    native.inbox.mockResolvedValue([ans(1, 1000), ans(2, 2000, "user")]);
    const snap = await S.supportRefresh();
    expect(snap.unread).toBe(true);
    expect(snap.threads.filter(S.supportIsUnread).map((t) => t.id)).toEqual([1]);
    S.supportMarkSeen(1);
    expect(getUiPrefs().supportSeenBy).toEqual({ "1": 1_000_000 });
    expect(S.supportSnapshot().unread).toBe(false);
  });

  it("on a first run without a storage root older answers are neither unread nor announced, and the baseline is kept", async () => {
    native.root.mockResolvedValue(null);
    native.inbox.mockResolvedValue([ans(1, T0 - 60_000)]);
    const heard = vi.fn();
    S.supportOnNewReplies(heard);
    const snap = await S.supportRefresh();
    expect(snap.unread).toBe(false);
    expect(heard).not.toHaveBeenCalled();
    expect(getUiPrefs().supportSince).toBe(T0);
  });

  it("announces each answer once", async () => {
    const heard = vi.fn();
    S.supportOnNewReplies(heard);
    native.inbox.mockResolvedValue([ans(1, 5000), ans(2, 6000, "user")]);
    await S.supportRefresh();
    expect(heard).toHaveBeenCalledTimes(1);
    expect(heard.mock.calls[0]![0].map((t: { id: number }) => t.id)).toEqual([1]);
    expect(getUiPrefs().supportNotified).toBe(5_000_000);
    vi.advanceTimersByTime(6000);
    await S.supportRefresh();
    expect(heard).toHaveBeenCalledTimes(1);
    expect(S.supportSnapshot().unread).toBe(true);
    native.inbox.mockResolvedValue([ans(1, 5000), ans(2, 7000)]);
    vi.advanceTimersByTime(6000);
    await S.supportRefresh();
    expect(heard).toHaveBeenCalledTimes(2);
    expect(heard.mock.calls[1]![0].map((t: { id: number }) => t.id)).toEqual([2]);
  });
});

describe("reactions and deleting", () => {
  const mine = { ticket_id: 1, id: 5, author: "support", text: "a", at: 10, status: "", reactions: { user: "🔥" }, attachments: [] };

  it("shows a reaction at once and returns the chip when the call fails", async () => {
    native.inbox.mockResolvedValue([mine]);
    await S.supportRefresh();
    let answer!: (v: unknown) => void;
    native.react.mockReturnValueOnce(new Promise((_, reject) => (answer = reject)));
    const done = S.supportReact(5, "👍");
    expect(S.supportSnapshot().threads[0]!.messages[0]!.reactions.user).toBe("👍");
    answer("support:react_bad");
    await expect(done).resolves.toBe(false);
    const snap = S.supportSnapshot();
    expect(snap.threads[0]!.messages[0]!.reactions.user).toBe("🔥");
    expect(snap.reactFail).toEqual({ id: 5, code: "support:react_bad", at: T0 });
    native.react.mockResolvedValueOnce(true);
    await expect(S.supportReact(5, "nonsense")).resolves.toBe(true);
    expect(native.react).toHaveBeenLastCalledWith(5, null);
    expect(S.supportSnapshot()).toMatchObject({ reactFail: null });
    expect(S.supportSnapshot().threads[0]!.messages[0]!.reactions.user).toBeNull();
  });

  it("refuses without a call a message without id, and deleting a support message", async () => {
    native.inbox.mockResolvedValue([mine, { ...mine, id: "x" }]);
    await S.supportRefresh();
    await expect(S.supportReact(999, "👍")).resolves.toBe(false);
    await expect(S.supportDeleteMessage(5)).rejects.toThrow("support:msg_gone");
    expect(native.react).not.toHaveBeenCalled();
    expect(native.deleteMessage).not.toHaveBeenCalled();
  });

  it("marks a deleted message of the user at once", async () => {
    native.inbox.mockResolvedValue([{ ...mine, author: "user" }]);
    await S.supportRefresh();
    native.deleteMessage.mockResolvedValue(true);
    native.inbox.mockReturnValue(new Promise(() => {}));
    await S.supportDeleteMessage(5);
    expect(S.supportSnapshot().items[0]).toMatchObject({ deleted: true, reactions: { user: null, support: null } });
  });
});

describe("previews", () => {
  const file = (id: string) => ({ id, name: `${id}.png`, size: 1, mime: "image/png", inline_safe: true });

  it("remembers final failures only, and keeps the 48 most recently viewed", async () => {
    native.preview.mockRejectedValueOnce("support:file_not_image").mockRejectedValueOnce("net:timeout");
    await expect(S.supportPreview(file("a"))).rejects.toThrow("support:file_not_image");
    await expect(S.supportPreview(file("a"))).rejects.toThrow("support:file_not_image");
    await expect(S.supportPreview(file("b"))).rejects.toThrow("net:timeout");
    native.preview.mockImplementation(async (a: { id: string }) => ({ data: `data:${a.id}`, bytes: 1, cached: false }));
    await expect(S.supportPreview(file("b"))).resolves.toBe("data:b");
    expect(native.preview).toHaveBeenCalledTimes(3);
    for (let i = 0; i < 47; i++) await S.supportPreview(file(`p${i}`));
    await S.supportPreview(file("b"));
    await S.supportPreview(file("p48"));
    expect(S.supportCachedPreview("b")).toBe("data:b");
    expect(S.supportCachedPreview("p0")).toBeNull();
    expect(S.supportCachedPreview("p1")).toBe("data:p1");
  });
});

describe("drafts and keys", () => {
  it("removes an empty draft", () => {
    S.supportSetDraft(1, { text: "x", shots: [] });
    expect(S.supportDraft(1)).toEqual({ text: "x", shots: [] });
    S.supportSetDraft(1, { text: "", shots: [] });
    expect(S.supportDraft(1)).toBeNull();
    expect(S.supportRetryKey()).not.toBe(S.supportRetryKey());
  });
});
