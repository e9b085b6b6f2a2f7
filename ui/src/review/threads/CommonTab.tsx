// The pinned tab "Общее" before the review area's tabs: shown while the
// exchange is on, with a dot when something is unread or new and the number
// of works waiting for the user.
import { t, useLanguage } from "../../core/texts";
import { useFbSnapshot } from "../client/react";
import { unreadOf } from "./rows";
import "./threads.css";

export function CommonTab({ on, onClick }: { on: boolean; onClick: () => void }) {
  useLanguage();
  const snap = useFbSnapshot();
  if (snap.state !== "on") return null;
  const fresh = new Set(snap.fresh);
  const unread = (snap.inbox?.threads ?? []).some((th) => th.thread_id !== null && unreadOf(th, fresh));
  return (
    <button
      type="button"
      className={on ? "qn-fbtab qn-fbtab--on" : "qn-fbtab"}
      data-fb-common-tab
      aria-pressed={on}
      title={t("fb.common.tab_hint")}
      onClick={onClick}
    >
      {unread && <span className="qn-fbx__dot" data-fb-common-dot />}
      <span>{t("fb.common.tab")}</span>
      {snap.waiting > 0 && <span className="qn-fbtab__count">{snap.waiting}</span>}
    </button>
  );
}
