import { useEffect, useState, useSyncExternalStore } from "react";
import { t, useLanguage } from "../../core/texts";
import { subscribeWindowModes, windowModes } from "../titlebar/modes";
import { ConfirmDialog } from "./ConfirmDialog";
import { pendingConfirm, subscribeConfirm } from "./confirm";
import { currentNotice, dismissNotice, noticeLifetime, subscribeNotice } from "../../core/notices/notice";
import { TOAST_EVENT, toastFromEvent, toastLifetime, type Toast } from "../../core/notices/toast";
import "./notices.css";

function useNotice() {
  return useSyncExternalStore(subscribeNotice, currentNotice);
}

export function GlobalNotice() {
  useLanguage();
  const notice = useNotice();
  const folded = useSyncExternalStore(subscribeWindowModes, () => windowModes().assistantFold);
  const id = notice?.id;
  const hasAction = notice?.action != null;
  const fade = notice?.action?.fade === true;

  useEffect(() => {
    if (!notice) return;
    const ms = noticeLifetime(notice);
    if (ms === null) return;
    const timer = window.setTimeout(() => {
      // A newer notice may have replaced this one meanwhile.
      if (currentNotice()?.id === id) dismissNotice();
    }, ms);
    return () => window.clearTimeout(timer);
    // The timer restarts only when the notice or its action's shape changes.
  }, [id, hasAction, fade]);

  if (!notice || folded) return null;
  const action = notice.action;
  return (
    <div
      className={notice.kind === "ok" ? "qn-notice qn-notice--ok" : "qn-notice qn-notice--warn"}
      role="status"
      data-notice-kind={notice.kind}
      onClick={dismissNotice}
    >
      <div className="qn-notice__text">{notice.text}</div>
      {action ? (
        <div className="qn-notice__row">
          <button
            type="button"
            className="qn-notice__action"
            onClick={(e) => {
              e.stopPropagation();
              dismissNotice();
              action.run();
            }}
          >
            {action.label}
          </button>
          <span className="qn-notice__hint">{t("notice.dismiss")}</span>
        </div>
      ) : null}
    </div>
  );
}

// The parts of a toast's life its fading in and out take.
const TOAST_FADE_IN = 0.06;
const TOAST_FADE_OUT = 0.12;

export function AreaToast() {
  const [item, setItem] = useState<Toast | null>(null);

  useEffect(() => {
    const onToast = (e: Event) => {
      const next = toastFromEvent(e);
      if (next) setItem(next);
    };
    window.addEventListener(TOAST_EVENT, onToast);
    return () => window.removeEventListener(TOAST_EVENT, onToast);
  }, []);

  // The toast fades in and out and stands still between: one animation over its whole life would have the
  // window composited anew at every frame for seconds, a core or two of work where there is no graphics card.
  const [leaving, setLeaving] = useState<number | null>(null);
  useEffect(() => {
    if (!item) return;
    const life = toastLifetime(item);
    const fade = window.setTimeout(() => setLeaving(item.id), life * (1 - TOAST_FADE_OUT));
    const timer = window.setTimeout(() => setItem((now) => (now?.id === item.id ? null : now)), life);
    return () => {
      window.clearTimeout(fade);
      window.clearTimeout(timer);
    };
  }, [item]);

  if (!item) return null;
  const ms = toastLifetime(item);
  const action = item.action;
  const out = leaving === item.id;
  const classes = ["qn-toast", item.big ? "qn-toast--big" : "", action ? "qn-toast--action" : "", out ? "qn-toast--out" : ""].filter(Boolean).join(" ");
  return (
    <div
      key={item.id}
      className={classes}
      role="status"
      data-toast-quiet={item.big ? "" : undefined}
      style={{ animationDuration: `${Math.round(ms * (out ? TOAST_FADE_OUT : TOAST_FADE_IN))}ms` }}
    >
      <span className="qn-toast__msg">{item.msg}</span>
      {action ? (
        <button
          type="button"
          className="qn-toast__action"
          onClick={() => {
            setItem(null);
            action.run();
          }}
        >
          {action.label}
        </button>
      ) : null}
    </div>
  );
}

export function ConfirmHost() {
  useLanguage();
  const request = useSyncExternalStore(subscribeConfirm, pendingConfirm);
  if (!request) return null;
  return (
    <ConfirmDialog
      key={request.id}
      title={request.title}
      message={request.message}
      confirmLabel={request.confirmLabel}
      cancelLabel={request.cancelLabel}
      tone={request.tone}
      otherLabel={request.otherLabel}
      onConfirm={() => request.answer(true)}
      onOther={() => request.answer("other")}
      onClose={() => request.answer(false)}
    />
  );
}

export interface NoticeHostProps {
  /** The area toast belongs to the manage area; a root that mounts it there passes false. */
  toasts?: boolean;
}

/** Everything of the frame that talks to the user from above the areas. */
export function NoticeHost({ toasts = true }: NoticeHostProps) {
  const folded = useSyncExternalStore(subscribeWindowModes, () => windowModes().assistantFold);
  return (
    <>
      {toasts && !folded ? <AreaToast /> : null}
      <ConfirmHost />
      <GlobalNotice />
    </>
  );
}
