// The reviewer's answer to a received version: the button with its mode
// (first, replacement, addition) and status, and the dialog that prepares
// the voice and the package, shows what goes and its size, and queues it.
import { useEffect, useRef, useState } from "react";
import { logAction } from "../../core/actionlog";
import { ffmpegStatus } from "../../core/native/media";
import { reviewError } from "../../core/native";
import { getUiPrefs } from "../../core/settings/ui";
import { t, useLanguage } from "../../core/texts";
import { Modal } from "../../frame";
import type { InboxThread, InboxVersion } from "../client/inbox";
import { useFb, useFbSnapshot } from "../client/react";
import { eventTimeText, fbErrorText } from "../client/texts";
import { percentOf, recOf } from "../model/fields";
import { activeVersion } from "../model/ops";
import type { ReviewSession, WalkthroughRecord } from "../model/session";
import { timecode } from "../model/ops";
import { reviewPayload } from "../share/payload";
import { localPath, sourceUrl, voiceToMp4 } from "../share/shareMedia";
import { VOICE_MP4, VOICE_WEBM } from "../share/limits";
import { ANSWER_BYTES_DEFAULT, answeredPart, browserShrink, fillPackage, packageOf, pictureData, pictureOrder } from "./answerPackage";
import { regItem } from "./registry";
import { answerMark, sendMode, type SendMode } from "./sendMode";

const MB = 1024 * 1024;
const mb = (bytes: number): string => (bytes / MB).toFixed(1);

export function answerLimit(me: unknown): number {
  const v = recOf(recOf(me).limits).answer_bytes;
  return typeof v === "number" && v > 0 ? v : ANSWER_BYTES_DEFAULT;
}

export function buttonText(mode: SendMode, v: InboxVersion | null): string {
  if (mode.kind === "addition") return t("fb.ans.addition", { sec: mode.seconds });
  if (mode.kind === "replace") return t("fb.ans.replace");
  if (v?.answer?.status === "expired" && v.answer.missed) return t("fb.ans.again");
  return t("fb.ans.send");
}

interface Props {
  session: ReviewSession;
  thread: InboxThread;
  patch: ((fn: (s: ReviewSession) => ReviewSession) => void) | null;
}

export function AnswerButton({ session, thread, patch }: Props) {
  useLanguage();
  const fb = useFb();
  const snap = useFbSnapshot();
  const [open, setOpen] = useState(false);
  const [err, setErr] = useState("");
  const active = activeVersion(session);
  const vid = active?.fbVersionId;
  if (!vid) return null;
  const v = thread.versions.find((x) => x.version_id === vid) ?? null;
  if (v?.status === "withdrawn") return <span className="qn-fbss__note">{t("fb.ans.withdrawn")}</span>;
  const rec = session.records?.[`fb:${vid}`] ?? null;
  const mode = sendMode(rec, session.fbAnswers?.[String(vid)] ?? null, v?.answer ?? null);
  const job = snap.queue.ups.map(recOf).find((u) => u.kind === "answer" && u.version_id === vid);
  let status: React.ReactNode = null;
  if (job) {
    status =
      job.stuck === true ? (
        <>
          {t("fb.ans.stuck")} {fbErrorText({ code: String(job.err ?? "") })}{" "}
          <button type="button" className="qn-fbss__btn" onClick={() => void fb.retryJob(String(job.job)).catch((e: unknown) => setErr(fbErrorText(reviewError(e))))}>
            {t("fb.ans.retry")}
          </button>
        </>
      ) : (
        t("fb.ans.sending", { pct: percentOf(job.sent, job.total) })
      );
  } else if (v?.answer?.status === "downloaded") status = t("fb.ans.got");
  else if (v?.answer?.status === "sent") status = v.answer.expires_at ? `${t("fb.ans.sent")} · ${t("fb.ans.sent_until", { when: eventTimeText(v.answer.expires_at) })}` : t("fb.ans.sent");
  else if (v?.answer?.status === "expired" && v.answer.missed) status = t("fb.ans.missed");
  const disabled = mode.kind === "none" || thread.peer.deleted;
  return (
    <span className="qn-fbss" data-fb-answer-send={vid}>
      <button
        type="button"
        className="qn-fbss__btn"
        data-fb-answer-mode={mode.kind}
        disabled={disabled}
        title={mode.kind === "none" ? t("fb.ans.none_record") : t("fb.ans.tip", { n: v?.n ?? "" })}
        onClick={() => setOpen(true)}
      >
        {buttonText(mode, v)}
      </button>
      {status && <span className="qn-fbss__text">{status}</span>}
      {err && <span className="qn-fbss__err">{err}</span>}
      {open && rec && <AnswerDialog session={session} thread={thread} versionId={vid} n={v?.n ?? 0} record={rec} mode={mode} patch={patch} onClose={() => setOpen(false)} />}
    </span>
  );
}

interface Prepared {
  text: string;
  left: number;
  voice: { path: string; mime: string; bytes: number };
}

interface DialogProps {
  session: ReviewSession;
  thread: InboxThread;
  versionId: number;
  n: number;
  record: WalkthroughRecord;
  mode: SendMode;
  patch: ((fn: (s: ReviewSession) => ReviewSession) => void) | null;
  onClose(): void;
}

function AnswerDialog(p: DialogProps) {
  useLanguage();
  const fb = useFb();
  const snap = useFbSnapshot();
  const [shareFx, setShareFx] = useState(false);
  const [prep, setPrep] = useState<Prepared | null>(null);
  const [voice, setVoice] = useState<Prepared["voice"] | null>(null);
  const [failed, setFailed] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const limit = answerLimit(snap.me);
  const addition = p.mode.kind === "addition" ? p.mode.seconds : null;
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);

  // The voice once: converted to MP4 where the encoder is installed, else as recorded.
  useEffect(() => {
    void (async () => {
      try {
        const tool = await ffmpegStatus().then((s) => s.available, () => false);
        if (tool) {
          const copy = await voiceToMp4(p.record.src);
          if (live.current) setVoice({ path: copy.path, mime: VOICE_MP4, bytes: copy.bytes });
          return;
        }
        const path = await localPath(p.record.src);
        if (!path) throw new Error("no record");
        const [fact] = recOf({ l: await fb.fileInfo([path]) }).l as Array<Record<string, unknown>>;
        const mime = /\.(m4a|mp4)$/i.test(path) ? VOICE_MP4 : VOICE_WEBM;
        if (live.current) setVoice({ path, mime, bytes: typeof fact?.size === "number" ? fact.size : 0 });
      } catch {
        if (live.current) setFailed(true);
      }
    })();
  }, [fb, p.record.src]);

  // The package, again when the effect settings switch changes.
  useEffect(() => {
    if (!voice) return;
    let on = true;
    void (async () => {
      try {
        const part = answeredPart(p.session, p.versionId);
        const author = (getUiPrefs().feedbackAuthor as string | undefined) || t("review.author_default");
        const payload = await reviewPayload({ session: part, reviewer: author, inline: false, withFx: true }, { urlOf: sourceUrl });
        const files = regItem(snap.registry, `v:${p.versionId}`)?.files ?? [];
        const pack = packageOf(payload, part, { versionId: p.versionId, threadId: p.thread.thread_id!, n: p.n, shareFx, addition, files });
        const filled = await fillPackage(pack, pictureOrder(part.versions), {
          answerBytes: limit,
          voiceBytes: voice.bytes,
          data: async (v) => pictureData(await sourceUrl(v.src), browserShrink),
        });
        if (on) setPrep({ text: filled.text, left: filled.left.length, voice });
      } catch {
        if (on) setFailed(true);
      }
    })();
    return () => {
      on = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [voice, shareFx]);

  const size = prep ? new TextEncoder().encode(prep.text).length + prep.voice.bytes : 0;
  const tooBig = size > limit;
  const closing = p.thread.status !== "closed";
  const send = async (close: boolean) => {
    if (!prep || tooBig) return;
    setBusy(true);
    setError("");
    try {
      const queued = snap.queue.ups.map(recOf).find((u) => u.kind === "answer" && u.version_id === p.versionId && u.thread_id === p.thread.thread_id);
      if (queued && typeof queued.job === "string") await fb.dropJob(queued.job);
      const pack = await fb.stageAnswerFile("package.json", prep.text, null);
      const audio = await fb.stageAnswerFile(prep.voice.mime === VOICE_MP4 ? "voice.m4a" : "voice.webm", null, prep.voice.path);
      await fb.sendAnswer({
        version_id: p.versionId,
        thread_id: p.thread.thread_id,
        share_effect_settings: shareFx,
        addition,
        files: [
          { path: pack, role: "package", mime: "application/json" },
          { path: audio, role: "audio", mime: prep.voice.mime },
        ],
      });
      const mark = answerMark(p.record);
      p.patch?.((s) => ({ ...s, fbAnswers: { ...(s.fbAnswers ?? {}), [String(p.versionId)]: mark } }));
      logAction("review", "cmd", addition !== null ? "fb.answer.addition" : "fb.answer.send", null, true);
      if (close) {
        await fb.closeThread(p.thread.thread_id!);
        logAction("review", "cmd", "fb.thread.close", null, true);
      }
      p.onClose();
    } catch (e) {
      setError(fbErrorText(reviewError(e)));
    } finally {
      setBusy(false);
    }
  };
  const footer = (
    <>
      <button type="button" className="qn-btn" onClick={p.onClose}>
        {t("fb.ans.cancel")}
      </button>
      <button type="button" className="qn-btn qn-btn--accent" data-fb-answer-go="" disabled={!prep || tooBig || busy} onClick={() => void send(false)}>
        {t("fb.ans.go")}
      </button>
      {closing && (
        <button type="button" className="qn-btn" disabled={!prep || tooBig || busy} onClick={() => void send(true)}>
          {t("fb.ans.go_close")}
        </button>
      )}
    </>
  );
  return (
    <Modal title={t("fb.ans.send")} onClose={p.onClose} footer={footer} attrs={{ "data-fb-answer-dialog": String(p.versionId) }}>
      <div className="qn-fbad">
        <p>{t("fb.ans.what", { n: p.n, dur: timecode(p.record.dur) })}</p>
        {p.mode.kind === "addition" && <p className="qn-fbad__hint">{t("fb.ans.addition_hint", { sec: p.mode.seconds })}</p>}
        {p.mode.kind === "replace" && <p className="qn-fbad__hint">{t("fb.ans.replace_hint")}</p>}
        <label title={t("fb.ans.share_fx_tip")}>
          <input type="checkbox" checked={shareFx} onChange={(e) => setShareFx(e.target.checked)} /> {t("fb.ans.share_fx")}
        </label>
        <small className="qn-fbad__hint">{t("fb.ans.share_fx_tip")}</small>
        {failed ? (
          <p className="qn-error">{t("fb.ans.prep_failed")}</p>
        ) : !prep ? (
          <p>{t("fb.ans.preparing")}</p>
        ) : (
          <p data-fb-answer-size={size}>{t("fb.ans.size_of", { size: mb(size), limit: mb(limit) })}</p>
        )}
        {prep && prep.left > 0 && <p className="qn-fbad__hint">{t("fb.ans.left_out", { n: prep.left })}</p>}
        {tooBig && <p className="qn-error">{t("fb.ans.too_big", { size: mb(size), limit: mb(limit) })}</p>}
        {error && (
          <p className="qn-error" role="alert">
            {error}
          </p>
        )}
      </div>
    </Modal>
  );
}
