// The exchange's status card: in the review area's empty state and in the
// feedback settings while the exchange is not on. It asks for activation
// when it appears.
import { useEffect, useRef } from "react";
import { isNoKeyCode, useKeyPresence } from "../../core/accountKey";
import { t, useLanguage } from "../../core/texts";
import { NoKeyPrompt } from "../../core/widgets/NoKeyPrompt";
import { useFb, useFbSnapshot } from "../client/react";
import { turnText } from "../client/texts";
import { versionStatusText } from "../threads/SendStatus";
import { newestVersion } from "../threads/rows";
import type { InboxThread } from "../client/inbox";
import { cardModel } from "./statusCard";
import "./home.css";

function ThreadLine({ th }: { th: InboxThread }) {
  const v = newestVersion(th);
  return (
    <li className="qn-fbcardst__thread">
      <span>{th.title}</span>
      {v && <span className="qn-fbcardst__dim">{versionStatusText(v.status)}</span>}
      <span className="qn-fbcardst__dim">{turnText(th)}</span>
    </li>
  );
}

export function StatusCard({ compact = false }: { compact?: boolean }) {
  useLanguage();
  const fb = useFb();
  const snap = useFbSnapshot();
  const presence = useKeyPresence();
  const noKey = snap.state === "error" && isNoKeyCode(snap.err?.code);
  useEffect(() => {
    void fb.activate();
  }, [fb]);
  // A key entered in the settings brings the exchange in without a click here.
  const lastPresence = useRef(presence);
  useEffect(() => {
    const was = lastPresence.current;
    lastPresence.current = presence;
    if (presence === "present" && was !== "present" && (noKey || snap.state === "error" || snap.state === "offline")) void fb.activate();
  }, [presence, noKey, snap.state, fb]);
  const m = cardModel(snap);
  return (
    <section className="qn-fbcardst" data-fb-status-card={m.state}>
      <h3 className="qn-fbcardst__head">
        {t("fb.home.exchange")}
        {m.waiting > 0 && <span className="qn-fbcardst__count"> {t("fb.home.waiting", { n: m.waiting })}</span>}
      </h3>
      {noKey ? (
        <NoKeyPrompt place="review" text={t("nokey.review")} />
      ) : (
        m.lines.map((line) => (
          <p key={line} className="qn-fbcardst__line">
            {line}
          </p>
        ))
      )}
      {m.action === "again" && (
        <button type="button" className="qn-btn" data-fb-switch-on="" onClick={() => void fb.switchOnAgain()}>
          {t("fb.card.again")}
        </button>
      )}
      {m.action === "retry" && !noKey && (
        <button type="button" className="qn-btn" data-fb-retry="" onClick={() => void fb.activate()}>
          {t("fb.card.retry")}
        </button>
      )}
      {m.state === "on" && (
        <>
          {m.code && <p className="qn-fbcardst__line">{t("fb.card.code", { code: m.code })}</p>}
          {!compact && m.terms && <p className="qn-fbcardst__dim">{m.terms}</p>}
          {m.jobs.map((line, i) => (
            <p key={i} className="qn-fbcardst__line">
              {line}
            </p>
          ))}
          {!compact && (
            <div className="qn-fbcardst__lists">
              <div>
                <h4>{t("fb.card.active")}</h4>
                {snap.active.length === 0 ? <p className="qn-fbcardst__dim">{t("fb.card.empty_active")}</p> : <ul>{snap.active.map((th) => <ThreadLine key={th.thread_id} th={th} />)}</ul>}
              </div>
              <div>
                <h4>{t("fb.card.closed")}</h4>
                {snap.closed.length === 0 ? <p className="qn-fbcardst__dim">{t("fb.card.empty_closed")}</p> : <ul>{snap.closed.map((th) => <ThreadLine key={th.thread_id} th={th} />)}</ul>}
              </div>
            </div>
          )}
        </>
      )}
    </section>
  );
}
