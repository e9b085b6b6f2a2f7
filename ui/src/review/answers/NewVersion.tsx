// "Новая версия" in an answer: the next version of the same work, picked
// from disk, added to the sender's own session of the thread and handed to
// the send dialog with the thread chosen.
import { useState } from "react";
import { fileDialogApi } from "../../core/native";
import { t, useLanguage } from "../../core/texts";
import type { InboxThread } from "../client/inbox";
import { useFbSnapshot } from "../client/react";
import { addVersion, newSession } from "../model/ops";
import type { ReviewSession } from "../model/session";
import { SendDialog } from "../send/SendDialog";
import { sessionContent, sessionSource } from "../send/sending";
import type { ReviewStore } from "../session/patching";
import { PICK_EXTENSIONS, readVersion, sortFiles } from "../session/versionFiles";

/** The sender's own session of the thread: bound to it, else the source the queue names for it. */
export function ownThreadSession(reviews: readonly ReviewSession[], threadId: number, sources: Readonly<Record<string, number>>): ReviewSession | null {
  const own = reviews.filter((r) => !r.owner);
  return own.find((r) => r.fbThreadId === threadId) ?? own.find((r) => sources[r.id] === threadId) ?? null;
}

export function NewVersionButton({ thread, store }: { thread: InboxThread; store: ReviewStore }) {
  useLanguage();
  const snap = useFbSnapshot();
  const [reading, setReading] = useState(false);
  const [sending, setSending] = useState<string | null>(null);
  const frames = thread.kind === "frame";
  const pictures = thread.kind === "images";
  const run = async () => {
    const chosen = pictures
      ? await fileDialogApi.pickOpenFiles([{ name: t("review.pick_filter"), extensions: [...PICK_EXTENSIONS] }]).catch(() => null)
      : await fileDialogApi.pickOpenFile([{ name: t("review.pick_filter"), extensions: [...PICK_EXTENSIONS] }]).catch(() => null);
    const paths = chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
    // Files of the other kind are left out; a video thread takes one video.
    const taken = sortFiles(paths, false).taken.filter((f) => f.kind === (pictures ? "image" : "video"));
    const files = pictures ? taken : taken.slice(0, 1);
    if (files.length === 0) return;
    setReading(true);
    try {
      const versions = [];
      for (const f of files) versions.push(await readVersion(f.path, f.path, f.kind));
      const d = store.getState().data;
      if (!d) return;
      const found = ownThreadSession(d.reviews as ReviewSession[], thread.thread_id!, snap.sources);
      let s = found ?? { ...newSession(thread.title), mode: pictures ? ("static" as const) : ("video" as const) };
      const before = new Set(s.versions.map((v) => v.id));
      for (const v of versions) s = addVersion(s, v);
      const added = s.versions.filter((v) => !before.has(v.id)).map((v) => v.id);
      s = { ...s, fbThreadId: thread.thread_id!, ...(thread.link_id ? { fbLinkId: thread.link_id } : {}) };
      if (pictures) s = { ...s, fbLayout: { order: added, off: s.versions.filter((v) => v.kind === "image" && !added.includes(v.id)).map((v) => v.id) } };
      const next = s;
      store.getState().persist({ ...d, reviews: found ? d.reviews.map((r) => (r.id === next.id ? next : r)) : [next, ...d.reviews] });
      setSending(next.id);
    } finally {
      setReading(false);
    }
  };
  const session = sending ? ((store.getState().data?.reviews as ReviewSession[] | undefined)?.find((r) => r.id === sending) ?? null) : null;
  return (
    <>
      <button
        type="button"
        className="qn-fbss__btn"
        data-fb-new-version={thread.thread_id}
        disabled={snap.state !== "on" || frames || reading}
        title={frames ? t("fb.new.frames") : t("fb.new.tip")}
        onClick={() => void run()}
      >
        {reading ? t("fb.new.reading") : t("fb.new.button")}
      </button>
      {session && <SendDialog source={sessionSource(session)} content={sessionContent(session)} onClose={() => setSending(null)} onShareFile={null} />}
    </>
  );
}
