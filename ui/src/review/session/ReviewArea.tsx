// The review area's root: the sessions of the task (or the free ones), or
// the one session of an exchange thread or answered version; the list, or
// the open session in the session view, with the undo history of the open
// session and the one patch road every change of it takes.
import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { addToTrash, trashReviewEntry } from "../../core/model/trash";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { appStore } from "../../core/store";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { t, translate } from "../../core/texts";
import { confirmDialog } from "../../frame";
import { useFbSnapshot } from "../client/react";
import { newSession } from "../model/ops";
import type { ReviewSession } from "../model/session";
import { ReceivedBar } from "../threads/ReceivedBar";
import { addAll, versionsOf } from "./addVersions";
import { watchGestures } from "./gesture";
import type { Billing } from "./NoteCard";
import { isHtmlPath, mergeShareFile } from "../share";
import { createPatcher, type ReviewStore } from "./patching";
import { SessionList } from "./SessionList";
import { SessionView, type RunningRecord } from "./SessionView";
import { sessionNameOf } from "./versionFiles";
import type { FollowSource } from "./answerFollow";
import { AnswerGate } from "../answers/AnswerGate";
import { sessionsInScope, type ExchangeScope } from "./scope";
import { AnswerButton } from "../answers/AnswerSend";
import { useReceivedSession } from "../answers/received";


export type { ExchangeScope };

export interface ReviewAreaProps {
  doc: KestrixDocument;
  /** The task whose sessions show; null shows the free sessions. */
  unitId: string | null;
  title: string;
  /** The task record, whose project takes dropped files. */
  unit?: Rec | null;
  billing?: Billing | null;
  exchange?: ExchangeScope | null;
  store?: ReviewStore;
  record?: ReactNode;
  recording?: RunningRecord | null;
  more?: ReactNode;
  follow?: FollowSource | null;
  seekRecording?: ((t: number) => void) | null;
}


function useOpenPref(): [string | null, (id: string | null) => void] {
  const [open, setOpen] = useState<string | null>(() => (getUiPrefs().reviewOpen as string | null) ?? null);
  useEffect(() => {
    const on = () => setOpen((getUiPrefs().reviewOpen as string | null) ?? null);
    window.addEventListener("qn-panel-prefs", on);
    return () => window.removeEventListener("qn-panel-prefs", on);
  }, []);
  const set = useCallback((id: string | null) => {
    setOpen(id);
    patchUiPrefs({ reviewOpen: id });
  }, []);
  return [open, set];
}

export function ReviewArea(props: ReviewAreaProps) {
  const store = props.store ?? appStore;
  const { doc, exchange } = props;
  const [openId, setOpenId] = useOpenPref();
  const [status, setStatus] = useState("");
  const snap = useFbSnapshot();
  const patcher = useMemo(() => {
    const gestures = typeof window !== "undefined" ? watchGestures(window) : null;
    return { p: createPatcher(store, () => gestures?.current() ?? null), stop: () => gestures?.stop() };
  }, [store]);
  useEffect(() => () => patcher.stop(), [patcher]);

  useReceivedSession(exchange && !exchange.versionId ? exchange.threadId : null, store);
  const sessions = sessionsInScope(doc, props.unitId, exchange);
  const open = exchange ? (sessions[0] ?? null) : (sessions.find((s) => s.id === openId) ?? null);
  patcher.p.reset(open?.id ?? null);

  const persist = (make: (d: KestrixDocument) => KestrixDocument) => {
    const d = store.getState().data;
    if (d) store.getState().persist(make(d));
  };
  const create = () => {
    const s = { ...newSession(), unitId: props.unitId };
    persist((d) => ({ ...d, reviews: [s, ...d.reviews] }));
    setOpenId(s.id);
  };
  const remove = async (s: ReviewSession) => {
    const ok = await confirmDialog({
      title: t("fb.home.delete_title"),
      message: `${translate("fb.home.delete_name", { v0: s.name })}: ${t("review.delete_session.body")}`,
      tone: "danger",
    });
    if (!ok) return;
    persist((d) => addToTrash({ ...d, reviews: d.reviews.filter((r) => r.id !== s.id) }, trashReviewEntry(s)));
    if (openId === s.id) setOpenId(null);
  };
  const dropped = async (all: string[]) => {
    for (const p of all.filter(isHtmlPath)) void mergeShareFile(p, store);
    const paths = all.filter((p) => !isHtmlPath(p));
    if (paths.length === 0) return;
    const list = await versionsOf(paths, "drop", { still: false, unit: props.unit ?? null, say: setStatus, patch: () => undefined });
    if (list.length === 0) return;
    const base = { ...newSession(sessionNameOf(paths)), unitId: props.unitId };
    const made = addAll(base, list);
    const s: ReviewSession = { ...made, mode: list.every((v) => v.kind === "image") ? "static" : "video" };
    persist((d) => ({ ...d, reviews: [s, ...d.reviews] }));
    setOpenId(s.id);
  };

  if (!open && !exchange?.versionId) {
    return <SessionList sessions={sessions} title={props.title} status={status} onOpen={setOpenId} onNew={create} onDelete={(s) => void remove(s)} onDropFiles={(p) => void dropped(p)} />;
  }
  const thread = open?.owner ? ([...snap.active, ...snap.closed].find((x) => x.thread_id === open.owner!.thread_id) ?? null) : null;
  const author = (getUiPrefs().feedbackAuthor as string | undefined) || t("review.author_default");
  const view = (session: ReviewSession, bar: ReactNode) => (
    <SessionView
      key={session.id}
      session={session}
      patch={patcher.p.patch}
      undo={() => void patcher.p.undo()}
      redo={() => void patcher.p.redo()}
      backLabel={t(session.owner ? "review.back_active" : "review.back_sessions")}
      onBack={() => (exchange ? exchange.onBack() : setOpenId(null))}
      bar={bar}
      billing={props.billing ?? null}
      unit={props.unit ?? null}
      settings={doc.settings}
      author={author}
      record={props.record}
      recording={props.recording ?? null}
      more={props.more}
      follow={props.follow ?? null}
      seekRecording={props.seekRecording ?? null}
      onReturnedFile={(path) => void mergeShareFile(path, store)}
    />
  );
  if (exchange?.versionId) {
    return <AnswerGate threadId={exchange.threadId} versionId={exchange.versionId} session={open} store={store} view={(bar) => (open ? view(open, bar) : null)} onBack={exchange.onBack} />;
  }
  if (!open) return null;
  return view(open, open.owner?.kind === "fb_thread" && thread ? <ReceivedBar thread={thread} answer={<AnswerButton session={open} thread={thread} patch={patcher.p.patch} />} /> : null);
}
