// The stack of job cards: progress or "обработка…", a cancel mark, failures
// with their error, and "Отказов: {n}" with "убрать все".
import { useEffect, useState } from "react";
import { translate, useLanguage } from "../../core/texts";
import { dismissFailedCards, dismissJobCard, jobCards, subscribeJobCards } from "./jobs";
import "./sources.css";

const tx = (key: string, params?: Record<string, unknown>) => translate(`editor.jobs.${key}` as never, params);

export function JobNotices() {
  useLanguage();
  const [cards, setCards] = useState(jobCards);
  useEffect(() => subscribeJobCards(setCards), []);
  if (!cards.length) return null;
  const failed = cards.filter((c) => c.error !== null).length;
  return (
    <div className="qn-jobs" data-job-cards>
      {failed > 1 && (
        <div className="qn-jobs__head">
          <span>{tx("failed", { v0: failed })}</span>
          <button type="button" title={tx("clear_tip")} data-job-clear onClick={dismissFailedCards}>
            {tx("clear")}
          </button>
        </div>
      )}
      {cards.map((c) => (
        <div key={c.key} className="qn-jobs__card" data-job-card={c.key} data-job-failed={c.error !== null ? "" : undefined}>
          <div className="qn-jobs__line">
            <span className="qn-jobs__name">{c.name}</span>
            {c.error === null ? <span className="qn-jobs__pct">{c.progress < 0 ? tx("working") : `${Math.round(c.progress * 100)}%`}</span> : null}
            {c.error === null && c.cancel && (
              <button type="button" className="qn-jobs__x" title={tx("cancel")} data-job-cancel onClick={c.cancel}>
                ×
              </button>
            )}
            {c.error !== null && (
              <button type="button" className="qn-jobs__x" title={tx("dismiss")} data-job-dismiss onClick={() => dismissJobCard(c.key)}>
                ×
              </button>
            )}
          </div>
          {c.error === null ? (
            <div className="qn-jobs__bar">
              <span style={{ width: c.progress < 0 ? "30%" : `${c.progress * 100}%` }} data-indeterminate={c.progress < 0 ? "" : undefined} />
            </div>
          ) : (
            <div className="qn-jobs__error">{c.error}</div>
          )}
        </div>
      ))}
    </div>
  );
}
