// "Отправить на фидбэк" of a session with its send status beside it; a
// session the queue reports bound to another thread takes that thread.
import { useEffect, useMemo, useState } from "react";
import { t, useLanguage } from "../../core/texts";
import { useFb, useFbSnapshot } from "../client/react";
import type { ReviewSession } from "../model/session";
import { SendStatusLine } from "../threads/SendStatus";
import { SendDialog } from "./SendDialog";
import { sessionContent, sessionSource } from "./sending";
import "./send.css";

export function SendButton({ session, onShareFile }: { session: ReviewSession; onShareFile?: (() => void) | null }) {
  useLanguage();
  const fb = useFb();
  const snap = useFbSnapshot();
  const [open, setOpen] = useState(false);
  const content = useMemo(() => sessionContent(session), [session]);
  const bound = snap.sources[session.id];
  useEffect(() => {
    if (bound && bound !== session.fbThreadId) fb.patchSession(session.id, { fbThreadId: bound });
  }, [fb, bound, session.id, session.fbThreadId]);
  if (session.owner) return null;
  const has = content.video !== null || content.images.length > 0;
  const enabled = snap.state === "on" && has;
  return (
    <span className="qn-fbsendbtn">
      <button
        type="button"
        className="qn-fbsendbtn__btn"
        data-fb-send-open={session.id}
        disabled={!enabled}
        title={enabled ? t("fb.send.tip_on") : t("fb.send.tip_off")}
        onClick={() => setOpen(true)}
      >
        {t("fb.send.button")}
      </button>
      <SendStatusLine source={session.id} threadId={session.fbThreadId ?? null} compact />
      {open && <SendDialog source={sessionSource(session)} content={content} onClose={() => setOpen(false)} onShareFile={onShareFile ?? null} />}
    </span>
  );
}
