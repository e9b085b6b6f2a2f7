// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import type { InboxAnswer, InboxThread, InboxVersion } from "../client/inbox";
import { normalizeSession, type ReviewSession, type WalkthroughRecord } from "../model/session";
import { fillPackage, fitPictures, packageOf, pictureBudget, pictureData, PICTURE_OVERHEAD, JSON_RESERVE } from "./answerPackage";
import { buildAnswerSession, matchFiles, missingFiles, pickAccepted, verified, type OpenedAnswer } from "./answerSession";
import { buildReceivedSession } from "./receivedSession";
import { answerMark, sendMode } from "./sendMode";
import { buttonText } from "./AnswerSend";
import { additionOf, answerStage } from "./AnswerOpen";

const thread = (kind: string, versions: Array<[number, number]>): InboxThread =>
  ({ thread_id: 9, kind, title: "Афиша", versions: versions.map(([version_id, n]) => ({ version_id, n })) }) as unknown as InboxThread;

const file = (name: string, role: string, item_id: string | null = null, group_id: string | null = null) => ({
  name,
  path: `/in/${name}`,
  size: 10,
  sha256: "ab",
  role,
  item_id,
  group_id,
});

let ids = 0;
const deps = () => ({ makeId: () => `id${++ids}`, now: "2026-12-19T10:00:00.000Z" });

describe("the received thread's session", () => {
  it.each([
    [
      "pictures follow the layout's item order",
      "images",
      [file("a.png", "image", "a"), file("b.png", "image", "b")],
      { items: [{ item_id: "b" }, { item_id: "a" }] },
      [["v2 · 1", "/in/b.png", "b"], ["v2 · 2", "/in/a.png", "a"]],
    ],
    ["a video thread takes the video file", "video", [file("x.txt", "other"), file("cut.mp4", "video")], null, [["v2", "/in/cut.mp4", undefined]]],
    [
      "frames: the whole frame named after its group, then its parts; a group known only from files comes last",
      "frame",
      [file("g1.png", "frame_full", null, "g1"), file("p2.png", "image", "p2", "g1"), file("p1.png", "image", "p1", "g1"), file("h.png", "frame_full", "h", "g2")],
      { frames: [{ group_id: "g1", name: "Баннер", items: [{ item_id: "p1" }, { item_id: "p2" }] }] },
      [["v2 · Баннер", "/in/g1.png", "g1"], ["v2 · Баннер · 1", "/in/p1.png", "p1"], ["v2 · Баннер · 2", "/in/p2.png", "p2"], ["v2 · 2", "/in/h.png", "h"]],
    ],
  ])("%s", (_, kind, files, layout, want) => {
    const s = buildReceivedSession(thread(kind, [[51, 2]]), { "v:51": { local: "ok", files, layout } }, null, deps())!;
    expect(s.owner).toEqual({ kind: "fb_thread", thread_id: 9 });
    expect(s.name).toBe("Афиша");
    expect(s.mode).toBe(kind === "video" ? "video" : "static");
    expect(s.versions.map((v) => [v.name, v.src, v.fbItemId])).toEqual(want);
    expect(s.versions.every((v) => v.fbVersionId === 51)).toBe(true);
    expect(s.activeId).toBe(s.versions[0]!.id);
  });

  it("adds versions in number order, skips ones not here and adds nothing twice", () => {
    const reg: Record<string, unknown> = {
      "v:62": { local: "ok", files: [file("v3.mp4", "video")], layout: null },
      "v:61": { local: "missing", files: [file("v2.mp4", "video")], layout: null },
      "v:60": { local: "ok", files: [file("v1.mp4", "video")], layout: null },
    };
    const th = thread("video", [[62, 3], [60, 1], [61, 2]]);
    const s = buildReceivedSession(th, reg, null, deps())!;
    expect(s.versions.map((v) => [v.name, v.n])).toEqual([["v1", 1], ["v3", 3]]);
    expect(s.activeId).toBe(s.versions[1]!.id);
    expect(buildReceivedSession(th, reg, s, deps())).toBeNull();
    const later = buildReceivedSession(th, { ...reg, "v:61": { local: "ok", files: [file("v2.mp4", "video")], layout: null } }, s, deps())!;
    expect(later.versions.map((v) => v.name)).toEqual(["v1", "v3", "v2"]);
  });

  it("applies the other side's statuses that changed and appends replies once", () => {
    const note = { id: "n1", n: 1, t: 0, text: "Темнее", status: "open", replies: [{ id: "r0", author: "Я", text: "ок", at: "" }] };
    const base = normalizeSession({ id: "s", owner: { kind: "fb_thread", thread_id: 9 }, versions: [{ id: "v", n: 1, src: "/a", kind: "video", fbVersionId: 60, comments: [note, { ...note, id: "n2", replies: [] }] }] })!;
    const layout = {
      remark_states: [{ id: "n1", status: "done" }, { id: "n2", status: "argued" }, { id: "x".repeat(65), status: "done" }],
      remark_replies: [{ id: "n1", replies: [{ id: "r0", text: "ок" }, { id: "r1", author: "Студент", text: "Сделал" }] }],
    };
    const reg = {
      "v:60": { local: "ok", files: [file("v1.mp4", "video")], layout: { remark_states: [{ id: "n2", status: "argued" }] } },
      "v:61": { local: "ok", files: [file("v2.mp4", "video")], layout },
    };
    const s = buildReceivedSession(thread("video", [[60, 1], [61, 2]]), reg, base, deps())!;
    const notes = s.versions[0]!.comments;
    // n2's "argued" is what the previous layout already said: the reviewer's own "open" stays.
    expect(notes.map((c) => c.status)).toEqual(["done", "open"]);
    expect(notes[0]!.replies.map((r) => [r.id, r.from])).toEqual([["r0", undefined], ["r1", "extern"]]);
  });
});

const rec = (at: string, dur: number, segs: Array<[number, number]> = []): WalkthroughRecord =>
  ({ id: "r", src: "/v.webm", name: "", dur, at, size: 0, segments: segs.map(([start_sec, duration_sec]) => ({ start_sec, duration_sec, recorded_at: at, undo: null })) }) as WalkthroughRecord;
const sent = { status: "sent" } as InboxAnswer;

describe("the answer's send mode", () => {
  const first = rec("A", 60, [[0, 40], [40, 20]]);
  const mark = answerMark(first);
  it.each([
    ["no recording", null, null, sent, { kind: "none" }],
    ["nothing sent yet", first, null, null, { kind: "first" }],
    ["an answer still uploading counts as not sent", first, mark, { status: "uploading" } as InboxAnswer, { kind: "first" }],
    ["recorded anew", rec("B", 90, [[0, 40], [40, 20], [60, 30]]), mark, sent, { kind: "replace" }],
    ["30 s more with the earlier parts unchanged", rec("A", 90, [[0, 40], [40, 20.04], [60.03, 30]]), mark, sent, { kind: "addition", seconds: 30 }],
    ["the last marked part may have grown", rec("A", 90, [[0, 40], [40, 50]].concat([[90, 0]]) as Array<[number, number]>), mark, sent, { kind: "addition", seconds: 30 }],
    ["grew by less than 0.95 s", rec("A", 60.9, [[0, 40], [40, 20], [60, 0.9]]), mark, sent, { kind: "replace" }],
    ["an earlier part changed by more than 0.05 s", rec("A", 90, [[0, 40.1], [40.1, 20], [60, 30]]), mark, sent, { kind: "replace" }],
    ["as many parts as marked", rec("A", 90, [[0, 40], [40, 50]]), mark, sent, { kind: "replace" }],
    ["a mark without parts only needs the growth", rec("A", 61, [[0, 30], [30, 31]]), answerMark(rec("A", 60)), sent, { kind: "addition", seconds: 1 }],
  ])("%s", (_, r, m, answer, want) => {
    expect(sendMode(r, m, answer)).toEqual(want);
  });
});

describe("the answer button's text", () => {
  const version = (answer: Partial<InboxAnswer> | null) => ({ answer }) as unknown as InboxVersion;
  it.each([
    [{ kind: "addition", seconds: 30 }, version({ status: "sent" }), "Отправить дополнение (+30 с)"],
    [{ kind: "replace" }, version({ status: "sent" }), "Заменить разбор"],
    // The earlier answer expired before the student downloaded it.
    [{ kind: "first" }, version({ status: "expired", missed: true }), "Отправить снова"],
    [{ kind: "first" }, version({ status: "expired", missed: false }), "Отправить разбор"],
    [{ kind: "first" }, null, "Отправить разбор"],
  ] as const)("%j", (mode, v, text) => {
    expect(buttonText(mode, v)).toBe(text);
  });
});

describe("the answer package", () => {
  it("budget: the answer size less the voice, the JSON and the reserve", () => {
    expect(pictureBudget(45 * 1024 * 1024, 1_000_000, 5_000)).toBe(45 * 1024 * 1024 - 1_000_000 - 5_000 - JSON_RESERVE);
  });

  it("keeps pictures in order while they fit, each costing its data URL and 64", () => {
    const p = (id: string, n: number) => ({ id, dataUrl: "x".repeat(n) });
    const got = fitPictures([p("a", 100), p("b", 500), p("c", 36)], 100 + PICTURE_OVERHEAD + 36 + PICTURE_OVERHEAD);
    expect(Object.keys(got.media)).toEqual(["__img_a", "__img_c"]);
    expect(got.left).toEqual(["b"]);
  });

  it("a picture that would break the limit stays out, its notes stay in", async () => {
    const s = normalizeSession({
      id: "s",
      versions: [{ id: "p1", n: 1, kind: "image", src: "/a.png", fbVersionId: 7, comments: [{ id: "n1", text: "Поправить" }] }],
    })!;
    const payload = { kind: "review", frames: [{ versions: [{ id: "p1", image: "data:…", embedded: true, comments: [{ id: "n1" }] }] }], media: { __record: "data:" } };
    const pack = packageOf(payload, s, { versionId: 7, threadId: 9, n: 2, shareFx: false, addition: null, files: [file("a.png", "image", "a")] });
    expect(pack.media).toEqual({});
    expect(pack.fb).toMatchObject({ version_id: 7, thread_id: 9, n: 2, share_effect_settings: false, files: [{ name: "a.png", item_id: "a", sha256: "ab", size: 10 }] });
    const bare = JSON.stringify(pack).length;
    const big = `data:image/png;base64,${"A".repeat(2000)}`;
    const room = bare + JSON_RESERVE + 500;
    const out = await fillPackage(pack, s.versions, { answerBytes: room, voiceBytes: 0, data: async () => big });
    expect(out.left).toEqual(["p1"]);
    const text = JSON.parse(out.text);
    expect(text.media).toEqual({});
    expect(text.frames[0].versions[0]).toEqual({ id: "p1", comments: [{ id: "n1" }] });
    const fits = await fillPackage(pack, s.versions, { answerBytes: room + 2000, voiceBytes: 0, data: async () => big });
    expect(JSON.parse(fits.text).media).toEqual({ __img_p1: big });
  });

  it("shrinks only pictures above 1.5 MiB and keeps the smaller of the two", async () => {
    const blob = (size: number, type = "image/png") => ({ size, type }) as Blob;
    const encoded: string[] = [];
    const run = (size: number, webp: Blob | null, jpeg: Blob | null) =>
      pictureData("/p.png", {
        load: async () => blob(size),
        encode: async (_b, side, type) => (encoded.push(`${type}@${side}`), type === "image/webp" ? webp : jpeg),
        dataUrl: async (b) => `${b.type}:${b.size}`,
      });
    expect(await run(1024, null, null)).toBe("image/png:1024");
    expect(encoded).toEqual([]);
    expect(await run(2 * 1024 * 1024, blob(300, "image/webp"), null)).toBe("image/webp:300");
    // A browser without WebP hands back PNG: JPEG is tried.
    expect(await run(2 * 1024 * 1024, blob(400, "image/png"), blob(500, "image/jpeg"))).toBe("image/jpeg:500");
    expect(await run(2 * 1024 * 1024, null, blob(3 * 1024 * 1024, "image/jpeg"))).toBe(`image/png:${2 * 1024 * 1024}`);
    expect(encoded.every((e) => e.endsWith("@2560"))).toBe(true);
  });
});

describe("opening a received answer", () => {
  const pack = {
    title: "Разбор",
    mode: "video",
    exportedAt: "2026-12-18T09:00:00.000Z",
    record: { name: "Разбор", dur: 12, cursor: { src: "/open/cursor.json", n: 40 } },
    frames: [
      {
        versions: [
          { id: "rv1", n: 1, name: "v2", kind: "video", dur: 8, comments: [{ id: "n1", text: "<b>Ярче</b><img src=x onerror=alert(1)>", status: "open", attachments: [{ id: "att1", name: "ref.png", kind: "image", src: "" }, { id: "att2", name: "gone.png", kind: "image", src: "" }] }], shapes: [{ id: "s1", kind: "rect", pts: [[0, 0], [1, 1]] }] },
          { id: "rv2", n: 2, name: "v2 · 1", kind: "image", fbItemId: "pic", comments: [] },
        ],
      },
    ],
    fb: { files: [{ name: "cut.mp4", item_id: null, sha256: "AAA", size: 5 }, { name: "pic.png", item_id: "pic", sha256: "bbb", size: 3 }] },
  };
  const opened: OpenedAnswer = { answer_id: 72, package: pack, media: { att1: "/open/m-att1.png", __img_rv2: "/open/m-img.png" }, audio: "/open/voice.webm" };

  it("matches picked, then sent, then embedded files, and lists the versions left without one", () => {
    const none = matchFiles({ pack, media: {}, picked: {}, sent: [], earlier: {} });
    expect(missingFiles(pack, none)).toEqual([{ key: "video", name: "cut.mp4", size: 5 }, { key: "pic", name: "pic.png", size: 3 }]);
    const m = matchFiles({ pack, media: opened.media, picked: {}, sent: [{ path: "/mine/cut.mp4", role: "video", item_id: null }], earlier: {} });
    expect([...m]).toEqual([["rv1", "/mine/cut.mp4"], ["rv2", "/open/m-img.png"]]);
    const picked = matchFiles({ pack, media: opened.media, picked: { video: "/picked.mp4" }, sent: [{ path: "/mine/cut.mp4", role: "video", item_id: null }], earlier: {} });
    expect(picked.get("rv1")).toBe("/picked.mp4");
  });

  it.each([
    ["the same digest in other case", "video", "aaa", true],
    ["another file of the same name", "video", "ccc", false],
    ["an item the package does not list", "nope", "aaa", false],
  ])("a picked file: %s", (_, key, sha, ok) => {
    expect(pickAccepted(pack, key, sha)).toBe(ok);
  });

  it("uses a file sent from here only while it is still the file the answer was made on", async () => {
    const sha: Record<string, string> = { "/mine/cut.mp4": "AAA", "/mine/edited.mp4": "fff", "/mine/pic.png": "bbb" };
    const got = await verified(
      pack,
      [
        { key: "video", path: "/mine/cut.mp4" },
        { key: "video", path: "/mine/edited.mp4" },
        { key: "pic", path: "/mine/pic.png" },
        { key: "pic", path: "/mine/gone.png" },
      ],
      async (path) => {
        if (!sha[path]) throw new Error("no such file");
        return sha[path]!;
      },
    );
    expect(got.map((c) => c.path)).toEqual(["/mine/cut.mp4", "/mine/pic.png"]);
  });

  it("builds a read-only session whose notes pass the allow-list and keep the local statuses", () => {
    const files = new Map([["rv1", "/mine/cut.mp4"], ["rv2", "/open/m-img.png"]]);
    const owner = { threadId: 9, versionId: 71, shareFx: false, addition: 4 };
    const s = buildAnswerSession(opened, files, owner, null, () => `id${++ids}`);
    expect(s.owner).toEqual({ kind: "fb_answer", thread_id: 9, version_id: 71, answer_id: 72, open: 2, share_fx: false, addition: 4 });
    expect(s.versions.map((v) => [v.src, v.kind, v.fbVersionId])).toEqual([["/mine/cut.mp4", "video", 71], ["/open/m-img.png", "image", 71]]);
    const note = s.versions[0]!.comments[0]!;
    expect(note.text).not.toMatch(/onerror|<img/);
    expect(note.attachments.map((a) => [a.id, a.src])).toEqual([["att1", "/open/m-att1.png"]]);
    expect(s.records?.answer).toMatchObject({ src: "/open/voice.webm", dur: 12, at: pack.exportedAt, cursor: { src: "/open/cursor.json", n: 40 } });
    expect(s.activeId).toBe(s.versions[1]!.id);

    const local: ReviewSession = { ...s, fbStates: { n1: "done" }, activeId: s.versions[0]!.id };
    const again = buildAnswerSession(opened, files, owner, local, () => `id${++ids}`);
    expect([again.id, again.activeId, again.versions.map((v) => v.id)]).toEqual([s.id, s.versions[0]!.id, s.versions.map((v) => v.id)]);
    expect(again.versions[0]!.comments[0]!.status).toBe("done");
  });
});

describe("where a version's answer stands before it opens", () => {
  const answer = (status: string, id: number | null = 72) => ({ answer_id: id, status, addition_seconds: 6 }) as unknown as InboxAnswer;
  const snap = (dls: unknown[], registry: Record<string, unknown>) => ({ queue: { ups: [], dls }, registry });
  it.each([
    ["no answer", null, snap([], {}), { kind: "none" }],
    ["its download queued", answer("sent"), snap([{ kind: "answer", id: 72, done: 1, files: 2 }], {}), { kind: "downloading", pct: 50 }],
    ["not listed yet", answer("sent"), snap([], {}), { kind: "waiting" }],
    ["expired before it came", answer("expired"), snap([], {}), { kind: "gone" }],
    ["here", answer("sent"), snap([], { "a:72": { local: "ok", files: [] } }), { kind: "ready", answerId: 72 }],
    ["missing here, still on the server", answer("sent"), snap([], { "a:72": { local: "missing", files: [] } }), { kind: "again", answerId: 72, err: "" }],
    ["missing here and gone there", answer("sent"), snap([], { "a:72": { local: "missing", files: [], server_expired: true } }), { kind: "gone" }],
  ])("%s", (_, a, s, want) => {
    expect(answerStage(a, s)).toEqual(want);
  });

  it("counts an appended part only when an earlier answer of the same version number is here", () => {
    const a = answer("sent");
    expect(additionOf(a, 9, 2, {})).toBe(0);
    expect(additionOf(a, 9, 2, { "a:70": { thread_id: 9, n: 2, local: "ok" } })).toBe(6);
    expect(additionOf(a, 9, 2, { "a:70": { thread_id: 9, n: 1, local: "ok" }, "a:72": { thread_id: 9, n: 2, local: "ok" } })).toBe(0);
  });
});
