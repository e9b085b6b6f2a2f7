// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import type { KestrixDocument } from "../../core/model/types";
import { normalizeSession, type ReviewSession } from "../model/session";
import { lookSwitchKit, playbackKit, pointerKit } from "../record/trackKits";
import { shapeKit } from "../session/shapeKit";
import { base64Of, embedFile } from "./embed";
import { buildShareHtml, networkAddresses, parseShareHtml } from "./html";
import { SHARE_HEAVY } from "./limits";
import { mergeReturned } from "./merge";
import { reviewPayload, shareFileName } from "./payload";
import { readShareFile, shareHtmlOf, writeShareHtml } from "./shareIo";

const kits = { shape: String(shapeKit), cursor: String(pointerKit), video: String(playbackKit), fx: String(lookSwitchKit) };
const viewer = `function(){ window.ran = window.qnT("share.default_title") + "|" + window.qnShapeKit.pinLabel(3) + "|" + window.qnCursorKit.count([0,0.5,0.5,0]); }`;
const parts = { css: ".qn-root{color:#fff}", viewer, kits };

function session(over: Record<string, unknown> = {}): ReviewSession {
  return normalizeSession({
    id: "s1",
    name: "Обложка",
    versions: [
      {
        id: "v1",
        n: 1,
        kind: "image",
        src: "/tmp/a.png",
        shapes: [{ id: "sh1", kind: "arrow", pts: [[0.1, 0.1], [0.2, 0.2]] }],
        comments: [{ id: "c1", n: 1, t: 0, text: "закрой </script><script>alert(1)</script>", shapeId: "sh1" }],
      },
    ],
    ...over,
  })!;
}

const doc = (...reviews: ReviewSession[]) => ({ reviews }) as unknown as KestrixDocument;
const okBody = (body: string, headers: Record<string, string> = {}) => new Response(body, { headers });

describe("share page", () => {
  it("carries the payload through the page and back, and its script runs on its own", () => {
    const payload = { kind: "review", title: "A <b> & c", frames: [{ versions: [{ comments: [{ text: "</script><!-- x" }] }] }], media: {} };
    const built = shareHtmlOf(payload, parts);
    if (!("html" in built)) throw new Error(built.error);
    expect(parseShareHtml(built.html)).toEqual({ ...payload, app: "QN Veduzade 0.9.296", qnShare: 1 });
    expect(built.html).toContain("<title>A &lt;b&gt; &amp; c</title>");
    expect(built.html).toContain("default-src 'none'");
    // The page's own script, run with nothing but a window of its own.
    const script = built.html.split("<script>")[1]!.split("</script>")[0]!;
    const win: Record<string, unknown> = {};
    new Function("window", script)(win);
    expect(win.ran).toBe("Разбор|3|1");
  });

  it.each([
    ['<img src="https://cdn.example/a.png">', "https://cdn.example/a.png"],
    ["<a href='//evil.example/x'>", "//evil.example/x"],
    ["<video src=http://h/v.mp4>", "http://h/v.mp4"],
  ])("stops on a network address %s", (markup, url) => {
    const built = shareHtmlOf({ title: "x" }, { ...parts, viewer: `function(){ document.body.innerHTML = '${markup}'; window.qnT("share.default_title"); }` });
    expect(built).toEqual({ error: `во внешний файл попали сетевые адреса: ${url}` });
  });

  it("lets links inside note texts be, they are data and not loaded", () => {
    const html = buildShareHtml({ note: '<a href="https://x.example">x</a>' }, { ...parts, lang: "ru" }, {}, null);
    expect(networkAddresses(html)).toEqual([]);
  });

  it.each([
    ["a key without text", `function(){ window.qnT('stu.nothing_here'); window.qnT("share.default_title"); }`, "stu.nothing_here"],
    ["no key at all", "function(){}", "—"],
  ])("stops on %s", (_, source, shown) => {
    expect(shareHtmlOf({}, { ...parts, viewer: source })).toEqual({
      error: `в словаре файла нет подписей (${shown}) — файл заговорил бы ключами, сборка остановлена`,
    });
  });

  it("asks before writing a heavy file and writes nothing when refused or when checks fail", async () => {
    const write = vi.fn(async (_path: string, _text: string) => undefined);
    const big = { title: "x", media: { v: "A".repeat(SHARE_HEAVY) } };
    const confirm = vi.fn(async (_text: string) => false);
    expect(await writeShareHtml(big, parts, {}, { confirm, write, pickSave: async () => "/o.html" })).toBeNull();
    expect(confirm.mock.calls[0]![0]).toMatch(/^Файл вышел тяжёлым — 20\.0 МБ/);
    await expect(writeShareHtml({}, { ...parts, viewer: "function(){}" }, {}, { write, pickSave: async () => "/o.html" })).rejects.toThrow(/словаре/);
    expect(write).not.toHaveBeenCalled();
    const pickSave = vi.fn(async () => "/o.html");
    const now = () => new Date(2026, 0, 5);
    const done = await writeShareHtml({ title: "Кадр: 1/2" }, parts, {}, { write, pickSave, now });
    expect(pickSave).toHaveBeenCalledWith("Кадр_ 1_2 2026-01-05.html", "html");
    expect(done?.path).toBe("/o.html");
  });

  it.each([
    [{ fileName: '  a\\b/c:d*e?f"g<h>i|j ' }, "a_b_c_d_e_f_g_h_i_j 2026-03-09"],
    [{ title: "   " }, "Разбор 2026-03-09"],
  ])("names the file %j", (payload, name) => {
    expect(shareFileName(payload, new Date(2026, 2, 9))).toBe(name);
  });
});

describe("embedding", () => {
  it.each([0, 1, 32767, 32768, 32769, 65537])("encodes %i bytes as one base64 text", (n) => {
    const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 7) % 256);
    expect(base64Of(bytes)).toBe(Buffer.from(bytes).toString("base64"));
  });

  it("leaves out what fails or is too large", async () => {
    expect(await embedFile("u", "a/b", 3, async () => okBody("abcd"))).toBeNull();
    expect(await embedFile("u", "a/b", 3, async () => { throw new Error("gone"); })).toBeNull();
    expect(await embedFile("u", "a/b", 3, async () => okBody("abc"))).toBe("data:a/b;base64,YWJj");
  });
});

describe("payload", () => {
  const videos3 = normalizeSession({
    id: "s2",
    name: "Ролик",
    versions: [1, 2, 3].map((n) => ({ id: `v${n}`, n, kind: "video", src: `/m/v${n}.mp4`, dur: 30 })),
  })!;
  const deps = { urlOf: async (s: string) => "asset://" + s, load: (async () => okBody("vid")) as typeof fetch, now: () => new Date("2026-01-01T00:00:00Z") };

  it("embeds the newest videos first within the shared budget", async () => {
    const mb25 = 25 * 1024 * 1024;
    const copies = Object.fromEntries(["v1", "v2", "v3"].map((id) => [id, { url: "blob:" + id, bytes: mb25 }]));
    const p = await reviewPayload({ session: videos3, videos: copies }, deps);
    expect(Object.keys(p.media as object).sort()).toEqual(["__video_v2", "__video_v3"]);
    const versions = (p.frames as Array<{ versions: Array<{ id: string; embedded?: boolean; file: unknown }> }>)[0]!.versions;
    expect(versions.map((v) => [v.id, v.embedded ?? false])).toEqual([["v1", false], ["v2", true], ["v3", true]]);
    expect(versions[0]!.file).toEqual({ name: "v1.mp4", dur: 30 });
  });

  it("times drawings on the walkthrough by the pointer inside them while that version plays", async () => {
    const s = normalizeSession({
      id: "s3",
      name: "R",
      mode: "video",
      versions: [{ id: "v1", n: 1, kind: "video", src: "/m/a.mp4", dur: 20, shapes: [{ id: "a", kind: "rect", t: 5, pts: [[0.4, 0.4], [0.5, 0.5]] }], comments: [{ id: "c", t: 5, shapeId: "a" }] }],
      records: { v1: { src: "/r/voice.webm", dur: 30, cursor: { src: "/r/cursor.json", name: "c", n: 3 }, video: { src: "/r/video.json", name: "v", n: 2 } } },
    })!;
    const files: Record<string, unknown> = {
      "asset:///r/cursor.json": [1, 0.45, 0.45, 2, 2, 0.9, 0.9, 0, 3, 0.46, 0.47, 0],
      "asset:///r/video.json": [0, 4.8, 1, 1, 2.5, 5.2, 1, 1],
      "asset:///r/voice.webm": "voice",
    };
    const load = (async (url: string) => okBody(typeof files[url] === "string" ? (files[url] as string) : JSON.stringify(files[url]))) as typeof fetch;
    const p = await reviewPayload({ session: s }, { ...deps, load });
    const v = (p.frames as Array<{ versions: Array<{ shapes: Array<{ recT?: number }>; comments: Array<{ recT?: number }> }> }>)[0]!.versions[0]!;
    expect(v.shapes[0]!.recT).toBe(3);
    expect(v.comments[0]!.recT).toBe(3);
    expect((p.media as Record<string, string>).__record).toMatch(/^data:audio\/webm;base64,/);
  });
});

describe("merging a returned file", () => {
  const returned = (over: Record<string, unknown> = {}, frame: Record<string, unknown> = {}) => ({
    qnShare: 1,
    kind: "review",
    frames: [
      {
        sessionId: "s1",
        versions: [
          {
            id: "v1",
            shapes: [
              { id: "sh1", kind: "arrow", pts: [[0, 0], [1, 1]] },
              { id: "x1", kind: "region", pts: [[0.1, 0.1], [0.3, 0.1], [0.2, 0.3]], from: "extern" },
            ],
            comments: [
              { id: "c1", text: "ignored", status: "done", replies: [{ id: "r1", text: "готово", author: "Аня", from: "extern" }] },
              {
                id: "x2",
                t: 2,
                text: 'смотри <a href="javascript:alert(1)">тут</a><script>steal()</script><img src=x onerror=alert(1)>',
                from: "extern",
                attachments: [{ id: "a", src: "/etc/passwd", kind: "doc" }],
              },
            ],
          },
        ],
        ...frame,
      },
    ],
    ...over,
  });

  it("adds the other side's marks once, cleaned, and reports zero the second time", () => {
    const first = mergeReturned(doc(session()), returned());
    expect(first.report).toBe("«Обложка»: замечаний 1, ответов 1, рисунков 1, отмечено сделанными 1");
    const s = first.doc.reviews[0] as ReviewSession;
    const v = s.versions[0]!;
    expect(v.shapes.map((x) => [x.id, x.kind, x.from])).toEqual([["sh1", "arrow", undefined], ["x1", "pencil", "extern"]]);
    const note = v.comments.find((c) => c.id === "x2")!;
    expect(note.text).toBe("смотри тут");
    expect(note.attachments).toEqual([]);
    expect(v.comments.find((c) => c.id === "c1")!.text).toContain("закрой");
    const second = mergeReturned(first.doc, returned());
    expect(second.report).toBe("«Обложка»: замечаний 0, ответов 0, рисунков 0");
  });

  it.each([
    ["not a share file", { qnShare: 0 }, {}, "это не файл «Поделиться» — в нём нет разметки"],
    ["a session the document lacks", {}, { sessionId: "nope" }, "задача, к которой относится этот файл, в приложении не найдена — возможно, она удалена или лежит на другой машине"],
  ])("merges nothing from %s", (_, over, frame, report) => {
    const before = doc(session());
    const r = mergeReturned(before, returned(over, frame));
    expect(r).toEqual({ doc: before, report, merged: false });
  });

  it("gives a session made from a canvas file a fresh id when the file's id is taken", () => {
    const taken = session();
    const frame = { sessionId: "c1", title: "Холст", canvasRef: { kind: "canvas", id: "cv" } };
    const r = mergeReturned(doc(taken), { ...returned({ kind: "canvas", unitId: "task1" }, frame) });
    expect(r.report).toMatch(/^«Холст»: замечаний 1, ответов 0, рисунков 1 \(сессия заведена\)$/);
    const made = r.doc.reviews[1] as ReviewSession;
    expect(made.id).not.toBe("c1");
    expect(made.unitId).toBe("task1");
    expect(made.versions.map((v) => [v.id, v.name])).toEqual([["v1", "Версия 1"]]);
  });

  it("refuses to read a returned file above 256 MiB, and says a failed read", async () => {
    const huge = (async () => okBody("x", { "content-length": String(300 * 1024 * 1024) })) as typeof fetch;
    await expect(readShareFile("/a.html", huge)).rejects.toThrow("файл больше 256 МБ — это не файл с ответом на разбор");
    await expect(readShareFile("/a.html", (async () => new Response("", { status: 404 })) as typeof fetch)).rejects.toThrow("файл не прочитался");
  });
});

describe("videos for the file", () => {
  it("copies the newest first, keeps within the shared budget, and never copies past 900 s", async () => {
    const { planVideos } = await import("./videoPlan");
    const mb25 = 25 * 1024 * 1024;
    const videos = [
      { id: "a", src: "/a.mp4", dur: 30 },
      { id: "b", src: "/b.mp4", dur: 30 },
      { id: "c", src: "/c.mp4", dur: 900 },
      { id: "d", src: "/d.mp4", dur: 901 },
    ];
    const copied: string[] = [];
    const lines: Record<string, string> = {};
    const got = await planVideos(
      videos,
      true,
      async (v) => (copied.push(v.id), { url: v.id, name: v.id, bytes: mb25, over: false, mime: "video/mp4" }),
      (l) => (lines[l.versionId] = l.state),
      () => undefined,
    );
    expect(copied).toEqual(["c", "b", "a"]);
    expect(Object.keys(got).sort()).toEqual(["b", "c"]);
    expect(lines).toEqual({ a: "long", b: "ok", c: "ok", d: "long" });
  });
});
