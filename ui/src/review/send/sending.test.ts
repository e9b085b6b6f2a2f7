import { describe, expect, it, vi } from "vitest";
import { normalizeSession, type ReviewSession } from "../model/session";
import { limitsOf } from "./plan";
import type { Request } from "./request";
import { runSend, sendErrorText, sessionContent, sessionSource, type SendChoice, type SendDeps } from "./sending";
import type { Target, ThreadOption } from "./targets";

const MiB = 1024 * 1024;
const target: Target = { link_id: 5, title: "Ира", name: "Ира", code: "Q1", until: "", expired: false };
const fresh: ThreadOption = { id: "new", threadId: null, title: "", n: null, sentAt: null, blocked: null };
const current: ThreadOption = { id: "current", threadId: 70, title: "Афиша", n: 3, sentAt: null, blocked: null };

const session = (versions: Record<string, unknown>[], extra: Record<string, unknown> = {}): ReviewSession =>
  normalizeSession({ id: "s1", name: "  Афиша  ", versions, ...extra })!;

function deps(over: Partial<SendDeps> = {}, sizes: Record<string, number> = {}) {
  const sent: Request[] = [];
  const logged: Array<[string, unknown, boolean]> = [];
  const own: string[] = [];
  const d: SendDeps = {
    noticeNeeded: async () => false,
    showNotice: async () => true,
    noticeSeen: async () => null,
    fileInfo: async (paths) => paths.map((path) => ({ path, exists: path in sizes, size: sizes[path] ?? 0 })),
    probe: async () => ({ w: 1920, h: 1080, dur: 90 }),
    shrinkImage: async (path) => ({ path: `${path}.small.jpg`, size: 100 }),
    pathOf: async (src) => src,
    sendVersion: async (req) => {
      sent.push(req);
      return "job-1";
    },
    sessions: () => [],
    ownSession: (key) => own.push(key),
    rememberLink: () => undefined,
    log: (name, detail, ok) => logged.push([name, detail, ok]),
    ...over,
  };
  return { d, sent, logged, own };
}

const choice = (s: ReviewSession, over: Partial<SendChoice> = {}): SendChoice => ({
  source: sessionSource(s),
  content: sessionContent(s),
  target,
  option: fresh,
  title: "  Новая  ",
  preset: "standard",
  what: "video",
  pictures: sessionContent(s).images,
  limits: limitsOf({ limits: { video_bytes: 50 * MiB, image_bytes: 1000, images_max: 2 } }),
  ...over,
});

const video = { id: "v1", kind: "video", src: "/m/cut.mp4" };

describe("sending a session video", () => {
  it("sends a file within the limit as it is", async () => {
    const { d, sent, logged } = deps({}, { "/m/cut.mp4": 10 * MiB });
    const out = await runSend(d, choice(session([video])));
    expect(out).toEqual({ ok: true, job: "job-1" });
    expect(sent[0]).toEqual({
      session: "s1",
      link_id: 5,
      title: "Новая",
      thread_id: null,
      new_thread: true,
      source: "session",
      kind: "video",
      files: [{ path: "/m/cut.mp4", role: "video", mime: "", item_id: null, group_id: null }],
      layout: null,
      preset: null,
      prep: null,
    });
    expect(logged).toEqual([["fb.send", null, true]]);
  });

  it("re-encodes a larger file by the plan", async () => {
    const { d, sent } = deps({}, { "/m/cut.mp4": 80 * MiB });
    await runSend(d, choice(session([video])));
    expect(sent[0]).toMatchObject({ files: [], preset: "standard", prep: { kind: "transcode", dur: 90, snapshot: { input: "/m/cut.mp4", w: 1920, h: 1080, kbps: 4299, akbps: 128 } } });
  });

  it.each([
    ["a missing file", {}, {}, "local:changed"],
    ["a plan below the floor", { "/m/cut.mp4": 80 * MiB }, { probe: async () => ({ w: 1920, h: 1080, dur: 900 }) }, "plan:refused"],
    ["the high preset without its limit", { "/m/cut.mp4": 10 * MiB }, { preset: "high" }, "preset:high_off"],
    ["a refusal of the native side", { "/m/cut.mp4": 10 * MiB }, { sendVersion: () => Promise.reject({ code: "kind_mismatch", http: 409 }) }, "kind_mismatch"],
  ] as const)("stops on %s and queues nothing of its own", async (_, sizes, over, code) => {
    const { preset, ...rest } = over as { preset?: "high" } & Partial<SendDeps>;
    const { d, own, logged } = deps(rest, sizes);
    const out = await runSend(d, choice(session([video]), preset ? { preset } : {}));
    expect(out.ok).toBe(false);
    expect(!out.ok && "error" in out && out.error.code).toBe(code);
    expect(own).toEqual([]);
    expect(logged.at(-1)).toEqual(["fb.send", null, false]);
  });

  it("reads a refused plan as the fit message", () => {
    const text = sendErrorText({ code: "plan:refused", refusal: { preset: "high", fitKbps: 1234, floorKbps: 1500, dur: 125, limitBytes: 50 * MiB } });
    expect(text).toBe("Видео 2 мин, в лимит 50,0 МБ поместится только при 1,2 Мбит/с — это ниже допустимого качества. Выберите «Стандартное» или отправьте фрагмент короче.");
    expect(sendErrorText({ code: "montage_empty" })).toBe("На таймлайне нет клипов, которые можно отрендерить.");
  });
});

describe("sending pictures", () => {
  const pics = [
    { id: "p1", kind: "image", src: "/m/a.png", w: 200, h: 100 },
    { id: "p2", kind: "image", src: "/m/b.png", w: 100, h: 100 },
    { id: "p3", kind: "image", src: "/m/c.png", w: 100, h: 100 },
  ];

  it("shrinks a picture over the limit and lays the set out", async () => {
    const s = session(pics.slice(0, 2));
    const { d, sent } = deps({}, { "/m/a.png": 5000, "/m/b.png": 10 });
    await runSend(d, choice(s, { what: "images" }));
    expect(sent[0]!.kind).toBe("images");
    expect(sent[0]!.files.map((f) => [f.path, f.role, f.item_id])).toEqual([
      ["/m/a.png.small.jpg", "image", "p1"],
      ["/m/b.png", "image", "p2"],
    ]);
    expect(sent[0]!.layout).toEqual({ items: [{ item_id: "p1", x: 0, y: 250, w: 1000, h: 500 }, { item_id: "p2", x: 1040, y: 0, w: 1000, h: 1000 }] });
  });

  it.each([
    ["too many pictures", 3, async () => ({ path: "x", size: 1 }), { code: "too_many_images", data: { images_max: 2, n: 3 } }],
    ["a shrunk picture still too large", 2, async () => ({ path: "x", size: 4000 }), { code: "too_large", data: { limit_bytes: 1000, size_bytes: 4000 } }],
  ])("refuses %s", async (_, n, shrinkImage, error) => {
    const s = session(pics.slice(0, n));
    const { d, sent } = deps({ shrinkImage }, { "/m/a.png": 5000, "/m/b.png": 10, "/m/c.png": 10 });
    const out = await runSend(d, choice(s, { what: "images" }));
    expect(out).toEqual({ ok: false, error });
    expect(sent).toEqual([]);
  });
});

describe("around the send", () => {
  it("shows the first-send notice and goes on only once it was taken note of", async () => {
    const seen = vi.fn(async () => null);
    const { d, sent } = deps({ noticeNeeded: async () => true, showNotice: async () => false, noticeSeen: seen }, { "/m/cut.mp4": 1 });
    expect(await runSend(d, choice(session([video])))).toEqual({ ok: false, cancelled: true });
    expect([sent.length, seen.mock.calls.length]).toEqual([0, 0]);
    const next = deps({ noticeNeeded: async () => true, noticeSeen: seen }, { "/m/cut.mp4": 1 });
    expect((await runSend(next.d, choice(session([video])))).ok).toBe(true);
    expect(seen).toHaveBeenCalledTimes(1);
  });

  it("adds the note states and replies of the thread's answer sessions to a numbered thread", async () => {
    const answer = normalizeSession({
      id: "a1",
      owner: { kind: "fb_answer", thread_id: 70, version_id: 9, answer_id: 4, share_fx: false },
      fbStates: { n1: "done" },
      fbReplies: { n1: [{ id: "r1", author: "Я", text: "поправил", at: "2026-01-01T00:00:00.000Z" }] },
      versions: [],
    })!;
    const { d, sent, logged } = deps({ sessions: () => [answer] }, { "/m/cut.mp4": 1 });
    await runSend(d, choice(session([video]), { option: current }));
    expect(sent[0]).toMatchObject({ thread_id: 70, new_thread: false, title: "Афиша" });
    expect(sent[0]!.layout).toEqual({ remark_states: [{ id: "n1", status: "done" }], remark_replies: [{ id: "n1", replies: answer.fbReplies!.n1 }] });
    expect(logged).toEqual([["fb.send", { states: 1, replies: 1 }, true]]);
  });

  it("keeps an own session for a montage only after the job id came", async () => {
    const montage = { kind: "montage" as const, w: 1920, h: 1080, dur: 20, snapshot: async () => ({ spec: {} }) };
    const source = { kind: "montage" as const, id: "c1", key: "montage:u1.c1", name: "Монтаж", threadId: null, lastLinkId: null, unitId: "u1" };
    const refused = deps({ sendVersion: () => Promise.reject({ code: "net:timeout" }) });
    await runSend(refused.d, { ...choice(session([])), source, content: montage });
    expect(refused.own).toEqual([]);
    const accepted = deps();
    await runSend(accepted.d, { ...choice(session([])), source, content: montage });
    expect(accepted.own).toEqual(["montage:u1.c1"]);
    expect(accepted.sent[0]).toMatchObject({ source: "montage", preset: "standard", prep: { kind: "montage", dur: 20, snapshot: { spec: {} } } });
  });
});
