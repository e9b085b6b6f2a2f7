import { beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument } from "../../core/model/types";

// The stand-in native side: every review command answers from a table, the
// "fb-event" channel is a handler the test calls.
type Answer = (args: Record<string, unknown>) => unknown;
const native = {
  answers: new Map<string, Answer>(),
  calls: [] as Array<[string, Record<string, unknown>]>,
  emit: null as null | ((payload: unknown) => void),
  reset() {
    this.answers.clear();
    this.calls = [];
    this.emit = null;
  },
  count(cmd: string) {
    return this.calls.filter(([c]) => c === cmd).length;
  },
};

vi.mock("../../core/bridge", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../core/bridge")>()),
  invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
    native.calls.push([cmd, args]);
    const answer = native.answers.get(cmd);
    if (!answer) return null;
    return answer(args);
  },
  listen: async (name: string, handler: (e: { payload: unknown }) => void) => {
    if (name === "fb-event") native.emit = (payload) => handler({ payload });
    return () => undefined;
  },
}));

const { fbApi } = await import("../../core/native");
const { createReviewClient } = await import("./client");

const fail = (err: unknown) => () => {
  throw err;
};

interface Page {
  doc: KestrixDocument;
  toasts: string[];
  actions: Array<() => void>;
  chimes: number;
  system: Array<[string, string, string]>;
  hidden: boolean;
  events: Array<[string, unknown]>;
}

function setup(settings: Record<string, unknown> = {}) {
  const page: Page = {
    doc: { ...defaultDocument(), reviews: [{ id: "s1", name: "A", versions: [] }] },
    toasts: [],
    actions: [],
    chimes: 0,
    system: [],
    hidden: false,
    events: [],
  };
  page.doc = { ...page.doc, settings: { ...page.doc.settings, ...settings } };
  let clock = 1_000_000_000_000;
  const client = createReviewClient({
    api: fbApi,
    doc: () => page.doc,
    persist: (d) => void (page.doc = d),
    toast: (text, action) => {
      page.toasts.push(text);
      page.actions.push(action.run);
    },
    chime: () => void (page.chimes += 1),
    systemNotify: (tag, title, body) => void page.system.push([tag, title, body]),
    windowHidden: () => page.hidden,
    dispatch: (name, detail) => void page.events.push([name, detail]),
    now: () => clock,
  });
  return { client, page, advance: (ms: number) => void (clock += ms) };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

const thread = (id: number, extra: Record<string, unknown> = {}) => ({
  thread_id: id,
  direction: "in",
  status: "open",
  title: `Работа ${id}`,
  peer: { name: "Ира", code: "K1" },
  versions: [],
  unread_messages: 0,
  ...extra,
});
const inboxOf = (...threads: unknown[]) => ({ server_time: 1_700_000_000, threads });

beforeEach(() => {
  native.reset();
  native.answers.set("fb_activate", () => ({ code: "ME", email_local: "me@x.ru", server_time: 1_000_000_100 }));
  native.answers.set("fb_inbox", () => inboxOf(thread(1)));
  native.answers.set("fb_queue", () => ({ queue: { ups: [1], dls: [] }, registry: {}, sources: { "montage:m": 5 }, sent: {}, asks: {}, held: { files: 1, bytes: 9 } }));
});

describe("activation", () => {
  it("asks the native side in order and answers the snapshot", async () => {
    const { client, page } = setup({ fbOff: true });
    expect(client.snapshot().state).toBe("checking");
    const [a, b] = [client.activate(), client.activate()];
    expect(a).toBe(b);
    const snap = await a;
    expect(native.calls.map(([c]) => c)).toEqual(["fb_online", "fb_activate", "fb_inbox", "fb_queue"]);
    expect(native.calls[0]![1]).toEqual({ on: false });
    expect(snap).toMatchObject({ state: "on", me: { code: "ME" }, err: null, queue: { ups: [1] }, sources: { "montage:m": 5 } });
    expect(snap.inbox!.threads[0]!.thread_id).toBe(1);
    expect(page.doc.settings.fbEmail).toBe("me@x.ru");
    expect(client.serverNow()).toBe(1_000_000_100);
  });

  it.each<[string, unknown, string]>([
    ["fb_disabled", { code: "fb_disabled", http: 503 }, "soon"],
    ["fb_off", { code: "fb_off" }, "off"],
    ["a net: code", { code: "net:timeout", http: null }, "offline"],
    ["server_error", { code: "server_error", http: 400 }, "offline"],
    ["any status of 500 or more", { code: "bad_gateway", http: 502 }, "offline"],
    ["another code", { code: "not_found", http: 404 }, "error"],
    ["a bare text", "boom", "error"],
  ])("an activation failing with %s gives the state", async (_, err, state) => {
    native.answers.set("fb_activate", fail(err));
    const { client } = setup();
    const snap = await client.activate();
    expect(snap.state).toBe(state);
    expect(snap.err!.code).toBe(typeof err === "string" ? err : (err as { code: string }).code);
    expect(native.count("fb_inbox")).toBe(0);
    expect(native.count("fb_queue")).toBe(1);
  });

  it("goes from offline to on when a later activation reaches the service", async () => {
    native.answers.set("fb_activate", fail({ code: "net:connect" }));
    const { client } = setup();
    expect((await client.activate()).state).toBe("offline");
    native.answers.set("fb_activate", () => ({}));
    expect((await client.activate()).state).toBe("on");
  });

  // The engine keeps polling after a failed activation: its first answered
  // poll brings the exchange back, with no page asking again.
  it("comes back on by itself when the engine's poll gets through after an offline start", async () => {
    native.answers.set("fb_activate", fail({ code: "net:connect", http: 0 }));
    const { client } = setup();
    expect((await client.activate()).state).toBe("offline");
    native.answers.set("fb_activate", () => ({ code: "ME" }));
    const states: string[] = [];
    client.subscribe((s) => states.push(s.state));
    native.emit!({ type: "state", err: { code: "net:connect", http: 0 } });
    expect(client.snapshot().state).toBe("offline");
    expect(native.count("fb_activate")).toBe(1);
    native.emit!({ type: "inbox", ...inboxOf(thread(1)) });
    await vi.waitFor(() => expect(client.snapshot().state).toBe("on"));
    expect(native.count("fb_activate")).toBe(2);
    expect(client.snapshot().me).toEqual({ code: "ME" });
    // Once on, later polls ask nothing more.
    native.emit!({ type: "inbox", ...inboxOf(thread(1)) });
    await settle();
    expect(native.count("fb_activate")).toBe(2);
  });

  it.each<[string, unknown]>([
    ["the exchange switched off", { code: "fb_off" }],
    ["no account key", { code: "no_key", http: 0 }],
  ])("an inbox event does not activate again after %s", async (_, err) => {
    native.answers.set("fb_activate", fail(err));
    const { client } = setup();
    await client.activate();
    native.emit!({ type: "inbox", ...inboxOf(thread(1)) });
    await settle();
    expect(native.count("fb_activate")).toBe(1);
  });

  it("a failed inbox leaves the state on and stores the error", async () => {
    native.answers.set("fb_inbox", fail({ code: "net:timeout" }));
    const { client, page } = setup({ fbEmail: "kept@x.ru" });
    const snap = await client.activate();
    expect([snap.state, snap.err?.code]).toEqual(["on", "net:timeout"]);
    expect(page.doc.settings.fbEmail).toBe("kept@x.ru");
  });
});

describe('"fb-event"', () => {
  async function on() {
    const s = setup();
    await s.client.activate();
    native.calls = [];
    return s;
  }

  it.each<[string, Record<string, unknown>, (snap: ReturnType<Awaited<ReturnType<typeof on>>["client"]["snapshot"]>) => unknown, unknown]>([
    [
      "links",
      { type: "links", links: { accept_from: [{ link_id: 3, status: "pending" }, { link_id: 4, status: "allowed", extend_asked_at: 9 }] } },
      (s) => [s.requests.map((l) => l.link_id), s.extendAsks.map((l) => l.link_id)],
      [[3], [4]],
    ],
    ["move", { type: "move", moved: 2, left: 5 }, (s) => s.move, { moved: 2, left: 5 }],
    ["move-fail", { type: "move-fail", err: { code: "disk:low" } }, (s) => s.move, { err: { code: "disk:low" } }],
    [
      "inbox",
      { type: "inbox", server_time: 5, threads: [thread(2, { updated_at: 1 }), thread(3, { updated_at: 9, waiting_on: "receiver" }), thread(4, { status: "closed" })] },
      (s) => [s.active.map((t) => t.thread_id), s.closed.map((t) => t.thread_id), s.waiting],
      [[3, 2], [4], 1],
    ],
    ["thread", { type: "thread", session: "canvas:c1", thread_id: 8 }, (s) => s.sources["canvas:c1"], 8],
    ["state", { type: "state", err: { code: "net:dns" } }, (s) => s.err, { code: "net:dns" }],
  ])("%s changes the snapshot", async (_, payload, read, want) => {
    const { client } = await on();
    const seen: unknown[] = [];
    client.subscribe((s) => seen.push(read(s)));
    native.emit!(payload);
    expect(read(client.snapshot())).toEqual(want);
    expect(seen.at(-1)).toEqual(want);
  });

  it("move-done records the moved count and reads the folder again", async () => {
    const { client } = await on();
    native.answers.set("fb_folder", () => ({ path: "/new" }));
    native.emit!({ type: "move-done", moved: 4 });
    await settle();
    expect(client.snapshot()).toMatchObject({ move: { done: 4 }, folder: { path: "/new" } });
  });

  it("a move that ends before its command answers stays ended", async () => {
    const { client } = await on();
    native.answers.set("fb_folder", () => ({ path: "/new" }));
    native.answers.set("fb_folder_move", () => {
      native.emit!({ type: "move-done", moved: 2 });
      return { items: 2 };
    });
    await client.moveFolder();
    await settle();
    expect(client.snapshot().move).toEqual({ done: 2 });
  });

  it("a thread event binds a session of this document to the thread", async () => {
    const { client, page } = await on();
    const bound: unknown[] = [];
    client.onBind((b) => bound.push(b));
    native.emit!({ type: "thread", session: "s1", thread_id: 12 });
    expect(page.doc.reviews[0]!.fbThreadId).toBe(12);
    expect(bound).toEqual([{ session: "s1", threadId: 12 }]);
    native.emit!({ type: "thread", session: "s1", thread_id: 0 });
    expect(page.doc.reviews[0]!.fbThreadId).toBe(12);
  });

  it.each<[string, Record<string, unknown>, string[]]>([
    ["progress", { type: "progress", dir: "up", pct: 5 }, ["fb_queue"]],
    ["up-done of a version", { type: "up-done", kind: "version" }, ["fb_queue", "fb_inbox"]],
    ["up-done of an answer", { type: "up-done", kind: "answer" }, ["fb_queue"]],
    ["up-fail", { type: "up-fail", err: { code: "x" } }, ["fb_queue"]],
    ["dl-done of a version", { type: "dl-done", kind: "version", id: 1 }, ["fb_queue"]],
    ["dl-fail", { type: "dl-fail", kind: "version", err: { code: "disk:low" } }, ["fb_queue"]],
    ["prep", { type: "prep" }, ["fb_queue"]],
    ["msg-fail", { type: "msg-fail", thread_id: 1 }, ["fb_queue"]],
    ["dl-gone", { type: "dl-gone", kind: "answer", id: 1 }, []],
    ["off", { type: "off", off: true }, []],
  ])("%s refreshes what it names", async (_, payload, cmds) => {
    const { client } = await on();
    let told = 0;
    client.subscribe(() => void (told += 1));
    native.emit!(payload);
    await settle();
    expect(native.calls.map(([c]) => c).sort()).toEqual([...cmds].sort());
    expect(told).toBeGreaterThan(0);
  });

  it("message events reach the message listeners", async () => {
    const { client } = await on();
    const got: unknown[] = [];
    client.onMessageEvent((p) => got.push(p.type));
    native.emit!({ type: "msg-sent", thread_id: 1, id: 3 });
    expect(got).toEqual(["msg-sent"]);
  });

  it("a listener that throws does not keep the others from hearing", async () => {
    const { client } = await on();
    let heard = false;
    client.subscribe(() => {
      throw new Error("x");
    });
    client.subscribe(() => void (heard = true));
    native.emit!({ type: "move", moved: 1, left: 1 });
    expect(heard).toBe(true);
  });
});

describe("notices", () => {
  async function withInbox(settings: Record<string, unknown> = {}, first: unknown = inboxOf(thread(1, { versions: [{ n: 1, status: "waiting" }] }))) {
    native.answers.set("fb_inbox", () => first);
    const s = setup(settings);
    await s.client.activate();
    return s;
  }
  const newVersion = (extra: Record<string, unknown> = {}) =>
    ({ type: "inbox", ...inboxOf(thread(1, { versions: [{ n: 1, status: "waiting" }, { version_id: 20, n: 2, status: "waiting" }], ...extra })) });

  it("a new incoming version: toast with the chime once per tag, opening the thread", async () => {
    const { page, client } = await withInbox();
    native.emit!(newVersion());
    native.emit!(newVersion());
    expect(page.toasts).toEqual(["Ира прислал(а) v2: «Работа 1»"]);
    expect([page.chimes, page.system]).toEqual([1, []]);
    expect(client.snapshot().fresh).toEqual([1]);
    page.actions[0]!();
    expect(page.events).toEqual([["qn-fb-open-thread", { threadId: 1 }]]);
  });

  it("with the window hidden the system notification follows, tagged and titled", async () => {
    const { page } = await withInbox();
    page.hidden = true;
    native.emit!(newVersion());
    expect(page.system).toEqual([["fb-ver-1-2", "Онлайн-фидбэк", "Ира прислал(а) v2: «Работа 1»"]]);
  });

  it("with fbNotify false the inbox changes and nothing is shown", async () => {
    const { page, client } = await withInbox({ fbNotify: false });
    page.hidden = true;
    native.emit!(newVersion());
    expect(client.snapshot().inbox!.threads[0]!.versions).toHaveLength(2);
    expect([page.toasts, page.chimes, page.system]).toEqual([[], 0, []]);
  });

  it("a version still uploading raises nothing in the fallback count", async () => {
    const { page, client } = await withInbox();
    native.emit!({ type: "inbox", ...inboxOf(thread(1, { versions: [{ n: 1 }, { n: 2, status: "uploading" }] })) });
    expect([page.toasts, client.snapshot().fresh]).toEqual([[], []]);
  });

  it("with the service counting unread versions the count decides, and the fresh set stays", async () => {
    const { page, client } = await withInbox({}, inboxOf(thread(1, { unread_versions: 0, versions: [{ n: 1 }] })));
    native.emit!({ type: "inbox", ...inboxOf(thread(1, { unread_versions: 1, versions: [{ n: 1 }, { n: 2, status: "uploading" }] })) });
    expect(page.toasts).toEqual(["Ира прислал(а) v1: «Работа 1»"]);
    expect(client.snapshot().fresh).toEqual([]);
  });

  it("new messages, except in the open chat; there only the system notification when hidden", async () => {
    const { page, client } = await withInbox({}, inboxOf(thread(1), thread(2, { title: "Вторая" })));
    native.emit!({ type: "inbox", ...inboxOf(thread(1), thread(2, { title: "Вторая", unread_messages: 2 })) });
    expect(page.toasts).toEqual(["Ира: новое сообщение в «Вторая»"]);
    client.setOpenChat(1);
    page.hidden = true;
    native.emit!({ type: "inbox", server_time: 77, threads: [thread(1, { unread_messages: 1 }), thread(2, { title: "Вторая", unread_messages: 2 })] });
    expect(page.toasts).toHaveLength(1);
    expect(page.system.map(([tag]) => tag)).toEqual(["fb-msg-1-v77"]);
  });

  it("many new versions read as a count", async () => {
    const { page } = await withInbox({}, inboxOf(thread(1), thread(2)));
    native.emit!({ type: "inbox", ...inboxOf(thread(1, { versions: [{ n: 1 }] }), thread(2, { versions: [{ n: 3 }] })) });
    expect(page.toasts).toEqual(["Новых версий на фидбэк: 2"]);
  });

  it.each<[string, unknown[], string, boolean]>([
    ["one named request", [{ link_id: 5, name: "Оля" }], "Новый запрос на фидбэк: Оля", false],
    ["one unnamed request", [{ link_id: 5, name: "" }], "Новый запрос на фидбэк", false],
    ["three requests", [{ link_id: 5 }, { link_id: 6 }, { link_id: 7 }], "Новых запросов на фидбэк: 3", false],
  ])("link requests: %s, without the chime", async (_, list, text, chime) => {
    const { page } = await withInbox();
    page.hidden = true;
    native.emit!({ type: "links", links: {}, new_requests: list, new_extend_asks: [] });
    expect(page.toasts).toEqual([text]);
    expect(page.chimes > 0).toBe(chime);
    expect(page.system[0]![0]).toBe("fb-req-5");
    page.actions[0]!();
    expect(page.events).toEqual([["qn-open-settings", { cat: "feedback" }]]);
  });

  it("extension asks chime; an unnamed one is a student", async () => {
    const { page } = await withInbox();
    native.emit!({ type: "links", links: {}, new_requests: [], new_extend_asks: [{ link_id: 9, name: "" }] });
    expect([page.toasts, page.chimes]).toEqual([["Просьба продлить доступ: Студент"], 1]);
  });

  describe("a downloaded answer", () => {
    const out = (extra: Record<string, unknown> = {}) =>
      inboxOf(thread(3, { direction: "out", title: "Ролик", versions: [{ version_id: 30, n: 2, answer: { answer_id: 40, addition_seconds: 12 } }], ...extra }));

    it("is announced for an outgoing thread holding the version, opening the answer", async () => {
      const { page } = await withInbox({}, out());
      native.emit!({ type: "dl-done", kind: "answer", id: 40, thread_id: 3, n: 2 });
      await settle();
      expect(page.toasts).toEqual(["Фидбэк получен: «Ролик», v2"]);
      page.actions[0]!();
      expect(page.events).toEqual([["qn-fb-open-answer", { threadId: 3, versionId: 30 }]]);
    });

    it("of a thread the page has not heard of yet asks the inbox first", async () => {
      const { page } = await withInbox();
      native.answers.set("fb_inbox", () => out());
      native.emit!({ type: "dl-done", kind: "answer", id: 40, thread_id: 3, n: 2 });
      await settle();
      expect(page.toasts).toEqual(["Фидбэк получен: «Ролик», v2"]);
    });

    it("reads as an appended part when another answer of that version is already here", async () => {
      native.answers.set("fb_queue", () => ({ registry: { "a:39": { kind: "answer", id: 39, thread_id: 3, n: 2, local: "ok" } } }));
      const { page } = await withInbox({}, out());
      native.emit!({ type: "dl-done", kind: "answer", id: 40, thread_id: 3, n: 2 });
      await settle();
      expect(page.toasts).toEqual(["К разбору «Ролик» добавлена часть в конце — 12 с"]);
    });

    it("is silent when the service counts no unread answers; without a count the thread turns fresh", async () => {
      const quiet = await withInbox({}, out({ unread_answers: 0 }));
      native.emit!({ type: "dl-done", kind: "answer", id: 40, thread_id: 3, n: 2 });
      await settle();
      expect(quiet.page.toasts).toEqual([]);
      const counted = await withInbox({}, out());
      native.emit!({ type: "dl-done", kind: "answer", id: 40, thread_id: 3, n: 2 });
      await settle();
      expect(counted.client.snapshot().fresh).toEqual([3]);
    });
  });
});

describe("operations", () => {
  it("links are answered from memory for 60 s unless forced", async () => {
    native.answers.set("fb_links", () => ({ send_to: [{ link_id: 1, extend_retry_at: null }] }));
    const { client, advance } = setup();
    await client.links();
    await client.links();
    expect(native.count("fb_links")).toBe(1);
    await client.links(true);
    advance(60_001);
    await client.links();
    expect(native.count("fb_links")).toBe(3);
    expect(client.snapshot().links!.send_to[0]).toMatchObject({ link_id: 1, extend_server: true });
  });

  it.each<[string, Record<string, unknown>, boolean, Record<string, unknown>, Record<string, boolean>]>([
    ["shares a set e-mail", { fbEmail: "a@b.ru" }, true, { code: "C", shareEmail: true, email: "a@b.ru" }, { "7": true }],
    ["does not share without an e-mail", {}, true, { code: "C", shareEmail: false, email: null }, { "7": false }],
    ["does not share when not chosen", { fbEmail: "a@b.ru" }, false, { code: "C", shareEmail: false, email: null }, { "7": false }],
  ])("a link request %s", async (_, settings, share, args, stored) => {
    native.answers.set("fb_link_request", () => ({ link_id: 7 }));
    const { client, page } = setup(settings);
    await client.requestLink("C", share);
    expect(native.calls.find(([c]) => c === "fb_link_request")![1]).toEqual(args);
    expect(native.count("fb_links")).toBe(1);
    expect(page.doc.settings.fbShareEmail).toEqual(stored);
  });

  it.each<[string, (c: ReturnType<typeof setup>["client"]) => Promise<unknown>, string, Record<string, unknown>, string[]]>([
    ["close thread", (c) => c.closeThread(4), "fb_thread_close", { threadId: 4 }, ["fb_inbox"]],
    ["withdraw", (c) => c.withdrawVersion(5), "fb_version_withdraw", { versionId: 5 }, ["fb_inbox"]],
    ["retry job", (c) => c.retryJob("j"), "fb_job_retry", { job: "j" }, ["fb_queue"]],
    ["send version", (c) => c.sendVersion({ a: 1 }), "fb_send_version", { req: { a: 1 } }, ["fb_queue"]],
    ["decide", (c) => c.decideLink(3, true, "2027-01-01", null), "fb_link_decide", { linkId: 3, allow: true, until: "2027-01-01", label: null }, ["fb_links"]],
    ["set end date", (c) => c.setLinkUntil(3, null), "fb_link_until", { linkId: 3, until: null, label: null }, ["fb_links"]],
    ["messages", (c) => c.messages(2), "fb_messages", { threadId: 2, after: 0, changesSince: null }, []],
    ["message", (c) => c.sendMessage(2, "hi", null, null), "fb_message_send", { threadId: 2, text: "hi", versionId: null, anchor: null }, ["fb_queue"]],
  ])("%s calls its command with its arguments, then refreshes", async (_, run, cmd, args, after) => {
    const { client } = setup();
    await run(client);
    expect(native.calls.map(([c]) => c)).toEqual([cmd, ...after]);
    expect(native.calls[0]![1]).toEqual(args);
  });

  it("asking to extend refreshes the queue and links also on failure; the error passes unchanged", async () => {
    const err = { code: "rate_limited", http: 429, message: "m", data: { retry_after: 5 } };
    native.answers.set("fb_link_ask_extend", fail(err));
    const { client, advance } = setup();
    await expect(client.askExtend(3)).rejects.toEqual(err);
    expect(native.calls.map(([c]) => c)).toEqual(["fb_link_ask_extend", "fb_queue", "fb_links"]);
    native.answers.set("fb_link_ask_extend", () => ({}));
    advance(0);
    expect(await client.askExtend(3)).toEqual({ asked_at: 1_000_000_000 });
  });

  it("deleting the profile and switching on again lead back through activation", async () => {
    native.answers.set("fb_me_delete", () => ({ threads_deleted: 2, threads_kept_by_peer: 1 }));
    const { client, page } = setup({ fbShareEmail: { "1": true } });
    await client.activate();
    await client.deleteProfile();
    expect(client.snapshot()).toMatchObject({ state: "off", gone: { deleted: 2, kept: 1 }, inbox: null, links: null });
    expect(page.doc.settings).toMatchObject({ fbOff: true, fbShareEmail: {} });
    native.calls = [];
    const snap = await client.switchOnAgain();
    expect(native.calls.map(([c, a]) => [c, a])).toEqual([
      ["fb_online", { on: true }],
      ["fb_activate", {}],
      ["fb_inbox", {}],
      ["fb_queue", {}],
    ]);
    expect([snap.state, snap.gone, page.doc.settings.fbOff]).toEqual(["on", null, false]);
  });

  it("a draft is kept at once and written 800 ms after the last change of its thread", async () => {
    vi.useFakeTimers();
    try {
      native.answers.set("fb_drafts", () => ({ "1": "old", "2": "b" }));
      const { client } = setup();
      client.saveDraft(1, "a");
      client.saveDraft(1, "ab");
      client.saveDraft(2, "");
      vi.advanceTimersByTime(799);
      expect(native.count("fb_draft_save")).toBe(0);
      vi.advanceTimersByTime(1);
      expect(native.calls.filter(([c]) => c === "fb_draft_save").map(([, a]) => a)).toEqual([
        { threadId: 1, text: "ab" },
        { threadId: 2, text: "" },
      ]);
      expect(await client.drafts()).toEqual({ "1": "ab" });
      await client.drafts();
      expect(native.count("fb_drafts")).toBe(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("after a queue refresh own source sessions take what was sent from their key", async () => {
    native.answers.set("fb_queue", () => ({ sent: { "5": { session: "montage:m", version_id: 5, thread_id: 3, n: 1, files: [{ role: "video", path: "/a.mp4" }] } } }));
    const { client, page } = setup();
    const own = client.ownSession("montage:m", "Ролик")!;
    expect(client.ownSession("montage:m", "Другое")!.id).toBe(own.id);
    await client.refreshQueue();
    const stored = page.doc.reviews.find((r) => r.id === own.id)!;
    expect(stored).toMatchObject({ fbThreadId: 3, versions: [{ name: "v1", src: "/a.mp4", fbVersionId: 5 }] });
  });

  it("marking a thread seen zeroes its counts and tells the service up to the inbox time", async () => {
    native.answers.set("fb_inbox", () => inboxOf(thread(1, { unread_versions: 2, unread_answers: null })));
    const { client } = setup();
    await client.activate();
    native.calls = [];
    await client.markThreadSeen(1);
    expect(client.snapshot().inbox!.threads[0]).toMatchObject({ unread_versions: 0, unread_answers: null });
    expect(native.calls).toEqual([["fb_thread_seen", { threadId: 1, upto: 1_700_000_000 }]]);
    await client.markThreadSeen(1);
    expect(native.calls).toHaveLength(1);
  });
});
