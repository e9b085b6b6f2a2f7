// The paid AI service's moderation hold: it stays above the passing notice, with the
// service's own words once it names them, until the user closes it.
import { useSyncExternalStore } from "react";
import { noticeClear, noticeCurrent, noticeSubscribe, noticeText } from "../../assistant";
import { t, useLanguage } from "../../core/texts";
import "./notices.css";

export function CloudNotice() {
  useLanguage();
  const notice = useSyncExternalStore(noticeSubscribe, noticeCurrent);
  if (!notice) return null;
  return (
    <div className="qn-notice qn-notice--warn qn-cloudnotice" role="status" data-cloud-notice>
      <div className="qn-cloudnotice__head">
        <span className="qn-cloudnotice__title">{t("agg.rkn.title")}</span>
        <button type="button" className="qn-cloudnotice__x" title={t("common.close")} aria-label={t("common.close")} onClick={noticeClear}>
          ✕
        </button>
      </div>
      <div className="qn-notice__text" data-cloud-notice-text>
        {noticeText(notice)}
      </div>
    </div>
  );
}
