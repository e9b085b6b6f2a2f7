// The answer scope of the review area: the opening of the answer, then the
// answer session under its bar ("Разбор v…") with the new-version action.
import type { ReactNode } from "react";
import { t, useLanguage } from "../../core/texts";
import { useFbSnapshot } from "../client/react";
import type { ReviewSession } from "../model/session";
import type { ReviewStore } from "../session/patching";
import { useAnswerOpening } from "./AnswerOpen";
import { NewVersionButton } from "./NewVersion";

export interface AnswerGateProps {
  threadId: number;
  versionId: number;
  session: ReviewSession | null;
  store: ReviewStore;
  /** The session view with the bar given. */
  view(bar: ReactNode): ReactNode;
  onBack(): void;
}

export function AnswerGate(p: AnswerGateProps) {
  useLanguage();
  const snap = useFbSnapshot();
  const opening = useAnswerOpening(p.threadId, p.versionId, p.session, p.store);
  const thread = snap.inbox?.threads.find((x) => x.thread_id === p.threadId) ?? null;
  const s = p.session;
  if (!s || s.owner?.kind !== "fb_answer") {
    return (
      <div className="qn-fbans__page">
        <button type="button" className="qn-rv__btn" data-fb-answer-back="" onClick={p.onBack}>
          ‹ {t("fb.open.back")}
        </button>
        {opening.panel}
      </div>
    );
  }
  const title = t("fb.open.bar", { n: opening.n ?? "" }) + (s.owner.share_fx ? "" : ` · ${t("fb.open.fx_closed")}`);
  return (
    <>
      {p.view(
        <div className="qn-fbbar qn-fbabar" data-fb-answer={s.owner.answer_id} data-readonly="">
          <span className="qn-fbabar__title">{title}</span>
          {opening.line}
          <span className="qn-fbbar__spacer" />
          {thread && <NewVersionButton thread={thread} store={p.store} />}
        </div>,
      )}
    </>
  );
}
