// The review sessions of a task (or the free ones) with their send buttons:
// what the review area shows of them until the session view opens them.
import { t, translate, useLanguage } from "../../core/texts";
import type { ReviewSession } from "../model/session";
import { SendButton } from "./SendButton";
import "./send.css";

function summary(s: ReviewSession): string {
  if (s.versions.length === 0) return t("fb.sessions.no_versions");
  return s.versions.map((v) => v.name || translate("review.version_unnamed", { v0: v.n })).join(" · ");
}

export function SessionSendList({ sessions, title }: { sessions: readonly ReviewSession[]; title?: string }) {
  useLanguage();
  return (
    <div className="qn-fbsessions" data-fb-sessions>
      <h2 className="qn-fbsessions__title">{title || t("fb.sessions.title")}</h2>
      {sessions.length === 0 && <p className="qn-fbsessions__empty">{t("fb.sessions.empty")}</p>}
      {sessions.map((s) => (
        <div key={s.id} className="qn-fbsessions__row" data-fb-session={s.id}>
          <div className="qn-fbsessions__body">
            <div className="qn-fbsessions__name">{s.name}</div>
            <div className="qn-fbsessions__summary">{summary(s)}</div>
          </div>
          <SendButton session={s} />
        </div>
      ))}
    </div>
  );
}
