// The notice that support answered, mounted once in the application frame:
// the chime unless switched off, and a desktop notification when the window
// is minimised or not focused.
import { useEffect, useState } from "react";
import { getUiPrefs } from "../../core/settings/ui";
import { t, useLanguage } from "../../core/texts";
import { playNoticeChime, sendNotification } from "../../frame";
import type { SupportThread } from "../inbox/model";
import { supportIsUnread, supportOnNewReplies, supportRequestOpen } from "../inbox/state";
import { useSupportSnapshot } from "./useSupport";

export function supportNoticeText(ids: readonly number[]): string {
  return ids.length === 1 ? t("sup.notice.one", { v0: ids[0]! }) : t("sup.notice.many", { v0: ids.map((id) => `№${id}`).join(", ") });
}

const windowAway = () => document.hidden || !document.hasFocus();

export function SupportNotice({ onOpenSupport }: { onOpenSupport: () => void }) {
  useLanguage();
  const [ids, setIds] = useState<number[] | null>(null);
  useEffect(
    () =>
      supportOnNewReplies((threads: SupportThread[]) => {
        const list = threads.map((th) => th.id);
        if (list.length === 0) return;
        setIds(list);
        if (getUiPrefs().supportSound !== false) playNoticeChime();
        if (windowAway()) void sendNotification(`support-${list[0]}`, t("sup.title"), supportNoticeText(list));
      }),
    [],
  );
  // An answer read meanwhile (in the support window, by any road) leaves the notice; unknown ids stay.
  const snap = useSupportSnapshot();
  const unreadIds = ids?.filter((id) => {
    const thread = snap.threads.find((th) => th.id === id);
    return !thread || supportIsUnread(thread);
  });
  const allRead = !!ids && unreadIds!.length === 0;
  useEffect(() => {
    if (allRead) setIds(null);
  }, [allRead]);
  if (!ids || !unreadIds || unreadIds.length === 0) return null;
  return (
    <div className="sup-notice" data-support-notice role="status">
      <span className="sup-notice__dot" aria-hidden="true" />
      <span className="sup-notice__text">{supportNoticeText(unreadIds)}</span>
      <button
        type="button"
        className="qs-btn qs-btn--accent"
        data-support-notice-open
        onClick={() => {
          supportRequestOpen(unreadIds[0]!);
          onOpenSupport();
          setIds(null);
        }}
      >
        {t("sup.notice.open")}
      </button>
      <button type="button" className="sup-link" title={t("sup.notice.close")} aria-label={t("sup.notice.close")} data-support-notice-close onClick={() => setIds(null)}>
        ×
      </button>
    </div>
  );
}

/** The unread dot of a settings button. */
export function SupportDot() {
  useLanguage();
  return <span className="sup-dot" data-support-dot title={t("sup.row.unread")} aria-hidden="true" />;
}
