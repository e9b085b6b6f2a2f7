// The public offer, asked before the first paid cloud request.
import { useState } from "react";
import { messageOf } from "../../core/native/errors";
import { t, useLanguage } from "../../core/texts";
import { LegalDocLink, LegalModal } from "./LegalModal";
import { answerConsent, legalAccept, legalCached, withEdition } from "./legalState";

export function OfferDialog() {
  useLanguage();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  // A new edition is named in the paragraph, which is the text the acceptance records.
  const paragraph = withEdition(t("legal.offer.text"), legalCached(), "offer");

  const accept = async () => {
    setBusy(true);
    setError("");
    try {
      await legalAccept("offer", `${paragraph}\n${t("legal.offer.accept")}`);
      answerConsent(true);
    } catch (e) {
      setError(messageOf(e));
      setBusy(false);
    }
  };

  return (
    <LegalModal layer="legalAsk" width={480} label={t("legal.doc.offer")} attrs={{ "data-legal-offer": "" }}>
      <div className="qn-legal__title">{t("legal.doc.offer")}</div>
      <div>{paragraph}</div>
      <div>
        <LegalDocLink doc="offer">{t("legal.offer.open")}</LegalDocLink>
      </div>
      <div className="qn-legal__note">{t("legal.offer.note")}</div>
      <div className="qn-legal__error">{error}</div>
      <div className="qn-legal__buttons">
        <button type="button" className="qn-legal__btn" disabled={busy} data-legal-offer-cancel="" onClick={() => answerConsent(false)}>
          {t("common.cancel")}
        </button>
        <button type="button" className="qn-legal__btn qn-legal__btn--primary" disabled={busy} data-legal-offer-accept="" onClick={() => void accept()}>
          {t("legal.offer.accept")}
        </button>
      </div>
    </LegalModal>
  );
}
