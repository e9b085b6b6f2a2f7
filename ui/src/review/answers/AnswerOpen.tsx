// Opening a received answer (the sender's side): where its download
// stands, the one opening of its package, the sender's files found (or
// picked, and then checked by digest), and the read-only answer session
// built and kept in the document.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { logAction } from "../../core/actionlog";
import { fileDialogApi, reviewError } from "../../core/native";
import { t, useLanguage } from "../../core/texts";
import type { FbSnapshot } from "../client/client";
import type { InboxAnswer } from "../client/inbox";
import { useFb, useFbSnapshot } from "../client/react";
import { fbErrorText } from "../client/texts";
import { isRec, percentOf, recOf } from "../model/fields";
import { uid } from "../../core/model/uid";
import type { ReviewSession } from "../model/session";
import type { ReviewStore } from "../session/patching";
import { buildAnswerSession, matchFiles, missingFiles, needsRebuild, openedAnswer, pickAccepted, verified, type MissingFile, type OpenedAnswer, type SentFile } from "./answerSession";
import { regItem } from "./registry";
import "./answers.css";

export type AnswerStage =
  | { kind: "none" }
  | { kind: "downloading"; pct: number }
  | { kind: "waiting" }
  | { kind: "gone" }
  | { kind: "again"; answerId: number; err: string }
  | { kind: "ready"; answerId: number };

/** Where the answer of a version stands before it can be opened. */
export function answerStage(answer: InboxAnswer | null, snap: Pick<FbSnapshot, "queue" | "registry">): AnswerStage {
  const id = answer?.answer_id ?? null;
  if (!answer || id === null) return { kind: "none" };
  const dl = snap.queue.dls.map(recOf).find((d) => d.kind === "answer" && d.id === id);
  if (dl) return { kind: "downloading", pct: percentOf(dl.done, dl.files) };
  const entry = regItem(snap.registry, `a:${id}`);
  if (!entry) return answer.status === "expired" ? { kind: "gone" } : { kind: "waiting" };
  if (entry.local === "ok") return { kind: "ready", answerId: id };
  return entry.expired || answer.status === "expired" ? { kind: "gone" } : { kind: "again", answerId: id, err: "" };
}

/** Seconds of an appended part: only when an earlier answer to the same version number is here already. */
export function additionOf(answer: InboxAnswer, threadId: number, n: number, registry: Record<string, unknown>): number {
  const secs = answer.addition_seconds ?? 0;
  if (secs <= 0) return 0;
  const earlier = Object.entries(registry).some(([k, v]) => {
    const r = recOf(v);
    return k.startsWith("a:") && k !== `a:${answer.answer_id}` && r.thread_id === threadId && r.n === n && r.local === "ok";
  });
  return earlier ? secs : 0;
}

const sentFilesOf = (sent: Record<string, unknown>, versionId: number): SentFile[] =>
  (Array.isArray(recOf(sent[String(versionId)]).files) ? (recOf(sent[String(versionId)]).files as unknown[]) : []).map(recOf).map((f) => ({
    path: typeof f.path === "string" ? f.path : "",
    role: typeof f.role === "string" ? f.role : "",
    item_id: typeof f.item_id === "string" && f.item_id !== "" ? f.item_id : null,
  }));

export interface AnswerOpening {
  /** What shows in place of the session while there is none (or none can be built). */
  panel: ReactNode | null;
  /** The status line over an existing session (an open error keeps the view). */
  line: ReactNode | null;
  n: number | null;
}

export function useAnswerOpening(threadId: number, versionId: number, existing: ReviewSession | null, store: ReviewStore): AnswerOpening {
  useLanguage();
  const fb = useFb();
  const snap = useFbSnapshot();
  const thread = snap.inbox?.threads.find((x) => x.thread_id === threadId) ?? null;
  const version = thread?.versions.find((v) => v.version_id === versionId) ?? null;
  const answer = version?.answer ?? null;
  const stage = answerStage(answer, snap);
  const readyId = stage.kind === "ready" ? stage.answerId : null;
  const [opened, setOpened] = useState<{ id: number; value: OpenedAnswer | null; err: string } | null>(null);
  const [facts, setFacts] = useState<{ sent: SentFile[]; earlier: Record<string, string> } | null>(null);
  const [picked, setPicked] = useState<Record<string, string>>({});
  const [pickErr, setPickErr] = useState("");

  // One opening per answer.
  useEffect(() => {
    if (readyId === null || opened?.id === readyId) return;
    setOpened({ id: readyId, value: null, err: "" });
    fb.openAnswerPackage(readyId).then(
      (raw) => {
        const value = openedAnswer(raw);
        setOpened({ id: readyId, value, err: value ? "" : t("fb.err.unknown", { code: "package" }) });
      },
      (e: unknown) => setOpened({ id: readyId, value: null, err: fbErrorText(reviewError(e)) }),
    );
  }, [fb, readyId, opened?.id]);

  const value = opened?.id === readyId ? opened.value : null;
  // The files sent from here and the sources of an earlier answer session: those that exist
  // and are still the files the answer was made on (their SHA-256 as the package has it).
  const sentKey = JSON.stringify(snap.sent[String(versionId)] ?? null);
  const earlierKey = existing ? existing.versions.map((v) => v.src).join("\n") : "";
  useEffect(() => {
    if (!value) return;
    let live = true;
    const opened = new Set(Object.values(value.media));
    const sent = sentFilesOf(snap.sent, versionId).filter((f) => f.path !== "");
    const earlier = (existing?.versions ?? []).map((v) => ({ key: v.fbItemId || "video", path: v.src })).filter((x) => x.path !== "");
    void (async () => {
      const keyOf = (f: SentFile) => (f.role === "video" || !f.item_id ? "video" : f.item_id);
      // A picture the answer carried is its own: nothing to check.
      const own = earlier.filter((x) => opened.has(x.path));
      const checked = await verified(
        value.package,
        [...sent.map((f) => ({ key: keyOf(f), path: f.path })), ...earlier.filter((x) => !opened.has(x.path))],
        async (path) => {
          const got = recOf(await fb.fileSha(path));
          return typeof got.sha256 === "string" ? got.sha256 : null;
        },
      );
      if (!live) return;
      const ok = new Set(checked.map((c) => c.path));
      setFacts({
        sent: sent.filter((f) => ok.has(f.path)),
        earlier: Object.fromEntries([...own, ...earlier.filter((x) => ok.has(x.path))].map((x) => [x.key, x.path])),
      });
    })();
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [fb, value, versionId, sentKey, earlierKey]);

  const files = useMemo(
    () => (value && facts ? matchFiles({ pack: value.package, media: value.media, picked, sent: facts.sent, earlier: facts.earlier }) : null),
    [value, facts, picked],
  );
  const missing = value && files ? missingFiles(value.package, files) : [];

  // Built when every version has its file; built anew for another answer or other files.
  useEffect(() => {
    if (!value || !files || missing.length > 0 || !answer || !thread || !needsRebuild(existing, value.answer_id, files)) return;
    const n = version?.n ?? 0;
    const owner = { threadId, versionId, shareFx: answer.share_effect_settings || recOf(value.package.fb).share_effect_settings === true, addition: additionOf(answer, threadId, n, snap.registry) };
    const built = buildAnswerSession(value, files, owner, existing, uid);
    const d = store.getState().data;
    if (!d) return;
    const others = d.reviews.filter((r) => r.id !== built.id && !(isRec(r.owner) && r.owner.kind === "fb_answer" && r.owner.thread_id === threadId && r.owner.version_id === versionId));
    store.getState().persist({ ...d, reviews: [built, ...others] });
  });

  const pick = async (m: MissingFile) => {
    setPickErr("");
    const path = await fileDialogApi.pickOpenFile([]).catch(() => null);
    if (!path || !value) return;
    const got = await fb.fileSha(path).catch(() => null);
    const ok = isRec(got) && typeof got.sha256 === "string" && pickAccepted(value.package, m.key, got.sha256);
    logAction("review", "cmd", "fb.answer.pick", { outcome: ok ? "ok" : "other" }, ok);
    if (ok) setPicked((p) => ({ ...p, [m.key]: path }));
    else setPickErr(t("fb.open.other_file"));
  };
  const again = (id: number) => (
    <button type="button" className="qn-fbss__btn" data-fb-answer-redownload={id} onClick={() => void fb.redownload("answer", id).then(() => setOpened(null), () => undefined)}>
      {t("fb.open.again")}
    </button>
  );

  let text: ReactNode = null;
  if (stage.kind === "none") text = t("fb.open.none");
  else if (stage.kind === "downloading") text = t("fb.open.dl", { pct: stage.pct });
  else if (stage.kind === "waiting") text = t("fb.open.wait");
  else if (stage.kind === "gone") text = t("fb.open.gone");
  else if (stage.kind === "again") text = <>{stage.err || t("fb.open.gone")} {again(stage.answerId)}</>;
  else if (opened?.err) text = <>{opened.err} {again(stage.answerId)}</>;
  else if (!value || !facts) text = t("fb.open.opening");

  const list =
    missing.length > 0 ? (
      <div className="qn-fbans__missing" data-fb-answer-missing="">
        <div className="qn-fbans__head">{t("fb.open.no_files")}</div>
        {missing.map((m) => (
          <div key={m.key} className="qn-fbans__file">
            <span>{m.name}</span> <span className="qn-fbans__size">{t("fb.open.size", { v0: (m.size / 1048576).toFixed(1) })}</span>{" "}
            <button type="button" className="qn-fbss__btn" data-fb-answer-pick={m.key} onClick={() => void pick(m)}>
              {t("fb.open.pick")}
            </button>
          </div>
        ))}
        {pickErr && <div className="qn-fbss__err">{pickErr}</div>}
      </div>
    ) : null;

  const state = text ? <div className="qn-fbans__state" data-fb-answer-state={stage.kind}>{text}</div> : null;
  const panel = existing ? null : state || list ? <div className="qn-fbans">{state}{list}</div> : <div className="qn-fbans">{t("fb.open.opening")}</div>;
  return { panel, line: existing ? (state ?? list) : null, n: version?.n ?? null };
}
