// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import { reviewStandIn, untilShown as until } from "../../testing/reviewStandIn";
import { normalizeInbox } from "../client/inbox";
import { FbClientContext } from "../client/react";
import { normalizeSession, type ReviewSession } from "../model/session";
import { AnswerButton } from "./AnswerSend";

vi.mock("../../core/native/media", async (original) => ({
  ...(await original<typeof import("../../core/native/media")>()),
  ffmpegStatus: async () => ({ available: false }),
}));
vi.mock("../share/shareMedia", async (original) => ({
  ...(await original<typeof import("../share/shareMedia")>()),
  sourceUrl: async (src: string) => `blob:${src}`,
  localPath: async (src: string) => src,
}));

const mounted = mountRoot();
const q = <T extends Element>(sel: string) => document.querySelector<T>(sel);

const THREAD = { thread_id: 9, direction: "in", kind: "video", status: "open", title: "Заставка", peer: { name: "Студент", code: "S1" }, versions: [{ version_id: 71, n: 2, status: "downloaded", answer: null }] };

describe("sending an answer", () => {
  it("drops the queued answer of the version, stages the package and the voice, queues the answer, keeps its mark and closes the work when asked", async () => {
    const calls: string[] = [];
    const api = {
      activate: async () => ({ code: "QN1", limits: { answer_bytes: 45 * 1024 * 1024 } }),
      inbox: async () => ({ threads: [THREAD] }),
      queue: async () => ({ queue: { ups: [{ job: "old-job", kind: "answer", version_id: 71, thread_id: 9, sent: 0, total: 10 }], dls: [] }, registry: { "v:71": { local: "ok", files: [{ name: "cut.mp4", path: "/in/cut.mp4", size: 5, sha256: "ab", role: "video" }] } } }),
      fileInfo: async (paths: string[]) => paths.map((path) => ({ path, exists: true, size: 4000 })),
      jobDrop: vi.fn(async (job: string) => (calls.push(`drop ${job}`), { ok: true })),
      answerStage: vi.fn(async (name: string) => (calls.push(`stage ${name}`), `/stage/${name}`)),
      sendAnswer: vi.fn(async () => (calls.push("send"), "job-new")),
      threadClose: vi.fn(async () => (calls.push("close"), null)),
    };
    const fb = reviewStandIn(api);
    await fb.activate();
    let session: ReviewSession = normalizeSession({
      id: "rs",
      owner: { kind: "fb_thread", thread_id: 9 },
      versions: [{ id: "v", n: 2, kind: "video", src: "/in/cut.mp4", fbVersionId: 71, comments: [{ id: "n1", text: "Темнее" }] }],
      records: { "fb:71": { id: "r", src: "/rec/voice.webm", dur: 12.5, at: "2026-12-01T10:00:00.000Z", size: 4000 } },
    })!;
    const patch = (fn: (s: ReviewSession) => ReviewSession) => (session = fn(session));
    const thread = normalizeInbox({ threads: [THREAD] }).threads[0]!;
    await mounted.renderAsync(
      <FbClientContext.Provider value={fb}>
        <AnswerButton session={session} thread={thread} patch={patch} />
      </FbClientContext.Provider>,
    );
    const button = q<HTMLButtonElement>("[data-fb-answer-mode]")!;
    expect([button.dataset.fbAnswerMode, button.textContent]).toEqual(["first", "Отправить разбор"]);
    await act(async () => button.click());
    await until(() => q("[data-fb-answer-size]") !== null, "the package was not prepared");
    const closeButton = [...document.querySelectorAll<HTMLButtonElement>(".qn-btn")].find((b) => b.textContent === "Отправить и закрыть фидбэк")!;
    await act(async () => closeButton.click());
    await until(() => calls.includes("close"), `not closed: ${calls.join(", ")}`);

    expect(calls).toEqual(["drop old-job", "stage package.json", "stage voice.webm", "send", "close"]);
    const [, text] = api.answerStage.mock.calls[0] as unknown as [string, string];
    const pack = JSON.parse(text);
    expect(pack.media).toEqual({});
    expect(pack.fb).toMatchObject({ version_id: 71, thread_id: 9, n: 2, share_effect_settings: false, files: [{ name: "cut.mp4", sha256: "ab" }] });
    expect(pack.frames[0].versions[0].comments[0].id).toBe("n1");
    expect(api.answerStage.mock.calls[1]).toEqual(["voice.webm", null, "/rec/voice.webm"]);
    expect(api.sendAnswer.mock.calls[0]).toEqual([
      {
        version_id: 71,
        thread_id: 9,
        share_effect_settings: false,
        addition: null,
        files: [
          { path: "/stage/package.json", role: "package", mime: "application/json" },
          { path: "/stage/voice.webm", role: "audio", mime: "audio/webm" },
        ],
      },
    ]);
    expect(session.fbAnswers?.["71"]).toEqual({ at: "2026-12-01T10:00:00.000Z", dur: 12.5, segs: [] });
  });
});
