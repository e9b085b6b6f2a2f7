// "Файл для студента": the author's name, what the file will hold, the
// voice and video copies made for it, and saving the file.
import { useEffect, useMemo, useRef, useState } from "react";
import { cancelJob } from "../../core/native/jobs";
import { ffmpegStatus, onFfmpegStatus } from "../../core/native/media";
import { toast } from "../../core/notices/toast";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { t, useLanguage } from "../../core/texts";
import { Modal } from "../../frame";
import { activeVersion } from "../model/ops";
import { recordKey, type ReviewSession } from "../model/session";
import { makeBakeLook } from "./bake";
import { FfmpegPanel } from "./FfmpegPanel";
import { VOICE_WEBM } from "./limits";
import { reviewPayload } from "./payload";
import { dropVoiceTemp, sourceUrl, videoCopy, voiceToMp4, type ShareCopy, type VoiceCopy } from "./shareMedia";
import { writeShareHtml } from "./shareIo";
import { planVideos, type VideoLine } from "./videoPlan";
import { viewerParts } from "./viewerParts";

const NAME_MAX = 40;
type Voice = { state: "wait" | "prep" | "ok" | "fail" | "webm"; pct: number; copy: VoiceCopy | null };

function videoText(l: VideoLine | undefined): string {
  if (!l || l.state === "wait") return t("share.dlg_wait");
  if (l.state === "prep") return t("share.dlg_video_prep", { v0: Math.round(l.pct * 100) });
  if (l.state === "ok") return t("share.dlg_video_ok", { v0: l.mb });
  if (l.state === "long") return t("share.dlg_video_long", { v0: l.min });
  if (l.state === "fail") return t("share.dlg_video_fail");
  return t("share.dlg_video_noff");
}

function voiceText(v: Voice): string {
  if (v.state === "prep") return t("share.dlg_voice_prep", { v0: Math.round(v.pct * 100) });
  if (v.state === "ok") return t("share.dlg_voice_ok", { v0: Math.round(((v.copy?.bytes ?? 0) / 1048576) * 10) / 10 });
  if (v.state === "fail") return t("share.dlg_voice_fail");
  if (v.state === "webm") return t("share.dlg_without_ff_tip");
  return t("share.dlg_wait");
}

export function ShareDialog({ session, onClose }: { session: ReviewSession; onClose: () => void }) {
  useLanguage();
  const [name, setName] = useState(() => String(getUiPrefs().feedbackAuthor ?? ""));
  const [tool, setTool] = useState<boolean | null>(null);
  const [noTool, setNoTool] = useState(false);
  const [voice, setVoice] = useState<Voice>({ state: "wait", pct: 0, copy: null });
  const [lines, setLines] = useState<Record<string, VideoLine>>({});
  const [copies, setCopies] = useState<Record<string, ShareCopy>>({});
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const job = useRef<string | null>(null);
  const temps = useRef<string[]>([]);
  const closed = useRef(false);

  const record = session.records?.[recordKey(session, activeVersion(session))] ?? null;
  const videos = useMemo(() => session.versions.filter((v) => v.kind === "video" && v.src), [session.versions]);
  const needsTool = record !== null || videos.length > 0;

  useEffect(() => {
    void ffmpegStatus().then(
      (s) => setTool(s.available),
      () => setTool(false),
    );
    // An install from the panel below makes the tool available mid-dialog.
    return onFfmpegStatus((s) => s.available && setTool(true));
  }, []);

  useEffect(() => {
    if (!tool || closed.current) return;
    void (async () => {
      if (record?.src) {
        setVoice({ state: "prep", pct: 0, copy: null });
        try {
          const copy = await voiceToMp4(record.src, (pct) => setVoice({ state: "prep", pct, copy: null }));
          temps.current.push(copy.name);
          setVoice({ state: "ok", pct: 1, copy });
        } catch {
          setVoice({ state: "fail", pct: 0, copy: null });
        }
      }
      const plan = videos.map((v) => ({ id: v.id, src: v.src, dur: v.dur }));
      const got = await planVideos(
        plan,
        true,
        (v, onPct) => videoCopy(v.src, (r) => onPct(r), (id) => (job.current = id)),
        (l) => setLines((all) => ({ ...all, [l.versionId]: l })),
        (c) => temps.current.push(c.name),
        () => closed.current,
      );
      job.current = null;
      setCopies(got);
    })();
  }, [tool, record?.src, videos]);

  const close = () => {
    closed.current = true;
    if (job.current) void cancelJob(job.current);
    for (const n of temps.current) void dropVoiceTemp(n);
    onClose();
  };

  const voiceDone = !record?.src || voice.state === "ok" || voice.state === "fail";
  const videosDone = videos.every((v) => lines[v.id] && lines[v.id]!.state !== "wait" && lines[v.id]!.state !== "prep");
  const preparing = tool === true && !(voiceDone && videosDone);
  const blocked = needsTool && tool === false && !noTool;
  const webm = record !== null && voice.state !== "ok";

  const save = async () => {
    setBusy(true);
    setError(null);
    const reviewer = [...name.trim()].slice(0, NAME_MAX).join("") || t("review.author_default");
    if (reviewer !== getUiPrefs().feedbackAuthor) patchUiPrefs({ feedbackAuthor: reviewer });
    try {
      const voiceIn = voice.copy ? { url: voice.copy.url, mime: voice.copy.mime } : record ? { url: await sourceUrl(record.src), mime: VOICE_WEBM } : null;
      const payload = await reviewPayload({ session, voice: voiceIn, videos: copies, reviewer, bakeLook: makeBakeLook() }, { urlOf: sourceUrl });
      const done = await writeShareHtml(payload, viewerParts());
      if (done) {
        const kb = Math.round(done.bytes / 1024);
        toast(webm ? t("share.dlg_done_webm", { v0: kb }) : t("share.dlg_done", { v0: kb }));
        close();
      }
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      title={t("share.dlg_title")}
      width={500}
      onClose={() => !busy && close()}
      attrs={{ "data-fb-share-dialog": session.id }}
      footer={
        <button type="button" className="qn-btn qn-btn--primary" data-fb-share-go="" disabled={busy || preparing || blocked || tool === null} onClick={() => void save()}>
          {busy ? t("share.dlg_saving") : t("share.dlg_save")}
        </button>
      }
    >
      <p>{t("share.dlg_lead")}</p>
      <label className="qn-field">
        <span>{t("share.dlg_name")}</span>
        <input
          type="text"
          maxLength={NAME_MAX}
          value={name}
          placeholder={t("share.dlg_name_ph")}
          data-empty={name.trim() === "" ? "1" : undefined}
          onChange={(e) => setName(e.target.value)}
        />
        {name.trim() === "" && <small>{t("share.dlg_name_hint")}</small>}
      </label>
      <h4>{t("share.dlg_what")}</h4>
      <ul data-fb-share-lines="">
        {record && (
          <li>
            {t("share.dlg_voice")}: {noTool ? voiceText({ ...voice, state: "webm" }) : voiceText(voice)}
          </li>
        )}
        {videos.map((v) => (
          <li key={v.id}>
            {videos.length === 1 ? t("share.dlg_video") : v.name}: {videoText(noTool ? { ...lines[v.id]!, state: "noff" } : lines[v.id])}
          </li>
        ))}
        {!needsTool && <li>{t("share.dlg_only_pics")}</li>}
      </ul>
      {blocked && (
        <div className="qn-fbshare__tool">
          <p>{t("share.dlg_need_ff")}</p>
          <FfmpegPanel />
          <button type="button" className="qn-btn" title={t("share.dlg_without_ff_tip")} onClick={() => setNoTool(true)}>
            {t("share.dlg_without_ff")}
          </button>
        </div>
      )}
      {error && (
        <p className="qn-error" role="alert">
          {error}
        </p>
      )}
    </Modal>
  );
}

/** "Файл для студента" beside the session's other actions. */
export function ShareButton({ session }: { session: ReviewSession }) {
  useLanguage();
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="qn-btn" data-fb-share={session.id} title={t("share.open_tip")} onClick={() => setOpen(true)}>
        {t("share.open")}
      </button>
      {open && <ShareDialog session={session} onClose={() => setOpen(false)} />}
    </>
  );
}
