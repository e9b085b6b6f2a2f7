// The licence agreement, before anything else of the program: a first
// acceptance with the optional consents, or a new edition to accept again.
import { useState } from "react";
import { messageOf } from "../../core/native/errors";
import { chooseLanguage } from "../../core/settings/ui";
import { currentLanguage, LANGUAGES, t, useLanguage } from "../../core/texts";
import { ConsentEmail, LegalLink, LegalModal } from "./LegalModal";
import { legalAccept, legalDocUrl, type LegalSummary } from "./legalState";

interface Box {
  doc: string;
  text: string;
  email?: string;
}

/** The acceptances the button sends, in order, each with the text of the box ticked. */
export function agreementSteps(
  state: LegalSummary,
  ticked: { offer: boolean; telemetry: boolean; mailing: boolean; email: string },
): Box[] {
  const updated = state.license_before;
  const reoffer = updated && Object.hasOwn(state.accepted, "offer") && state.needs_offer;
  const transitional = updated && state.needs_transitional;
  const required = transitional ? t("legal.agree.box_trans") : t("legal.agree.box");
  const steps: Box[] = [];
  if ((reoffer || !updated) && ticked.offer) steps.push({ doc: "offer", text: t("legal.agree.offer_box") });
  if (!updated) {
    if (ticked.telemetry) steps.push({ doc: "consent_telemetry", text: t("legal.telemetry.toggle") });
    if (ticked.mailing) steps.push({ doc: "consent_mailing", text: t("legal.mailing.toggle"), email: ticked.email });
  }
  if (transitional) steps.push({ doc: "transitional", text: required });
  steps.push({ doc: "license", text: required });
  return steps;
}

function Check({ checked, onChange, text, attr }: { checked: boolean; onChange: (on: boolean) => void; text: string; attr: string }) {
  return (
    <label className="qn-legal__check">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} {...{ [attr]: "" }} />
      <span>{text}</span>
    </label>
  );
}

export function AgreementScreen({ state }: { state: LegalSummary }) {
  useLanguage();
  const [required, setRequired] = useState(false);
  const [offer, setOffer] = useState(false);
  const [telemetry, setTelemetry] = useState(false);
  const [mailing, setMailing] = useState(false);
  const [email, setEmail] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const updated = state.license_before;
  const reoffer = updated && Object.hasOwn(state.accepted, "offer") && state.needs_offer;
  const transitional = updated && state.needs_transitional;
  const language = currentLanguage();

  const accept = async () => {
    setBusy(true);
    setError("");
    try {
      for (const step of agreementSteps(state, { offer, telemetry, mailing, email })) {
        await legalAccept(step.doc, step.text, step.email);
      }
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };

  const pickLanguage = (id: string) => chooseLanguage(id);

  return (
    <LegalModal layer="legalGate" width={500} whole label={t("legal.agree.title")} attrs={{ "data-legal-agreement": updated ? "updated" : "first" }}>
      <div className="qn-legal__head">
        <div className="qn-legal__title">{updated ? t("legal.agree.title_updated") : t("legal.agree.title")}</div>
        <div className="qn-legal__langs">
          {LANGUAGES.map((l) => (
            <button
              key={l.id}
              type="button"
              className="qn-legal__lang"
              title={l.label}
              aria-pressed={l.id === language}
              data-legal-lang={l.id}
              onClick={() => pickLanguage(l.id)}
            >
              {l.id.toUpperCase()}
            </button>
          ))}
        </div>
      </div>
      <div>{updated ? t("legal.agree.text_updated") : t("legal.agree.text")}</div>
      <div className="qn-legal__links">
        <LegalLink href={legalDocUrl("license")}>{t("legal.agree.open")}</LegalLink>
        {transitional ? (
          <>
            <span>{" · "}</span>
            <LegalLink href={legalDocUrl("transitional")}>{t("legal.agree.open_trans")}</LegalLink>
          </>
        ) : null}
      </div>
      <fieldset className="qn-legal__group">
        {updated ? null : <legend>{t("legal.agree.required")}</legend>}
        <Check
          checked={required}
          onChange={setRequired}
          text={transitional ? t("legal.agree.box_trans") : t("legal.agree.box")}
          attr="data-legal-required"
        />
      </fieldset>
      {reoffer ? (
        <fieldset className="qn-legal__group">
          <legend>{t("legal.agree.optional")}</legend>
          <Check checked={offer} onChange={setOffer} text={t("legal.agree.offer_box")} attr="data-legal-box-offer" />
          <div className="qn-legal__sub">
            <LegalLink href={legalDocUrl("offer")}>{t("legal.doc.offer")}</LegalLink>
            <div className="qn-legal__note">{t("legal.agree.reoffer_note")}</div>
          </div>
        </fieldset>
      ) : null}
      {updated ? null : (
        <fieldset className="qn-legal__group">
          <legend>{t("legal.agree.optional")}</legend>
          <Check checked={offer} onChange={setOffer} text={t("legal.agree.offer_box")} attr="data-legal-box-offer" />
          <div className="qn-legal__sub">
            <LegalLink href={legalDocUrl("offer")}>{t("legal.doc.offer")}</LegalLink>
          </div>
          <Check checked={telemetry} onChange={setTelemetry} text={t("legal.telemetry.toggle")} attr="data-legal-box-telemetry" />
          <div className="qn-legal__sub">
            <LegalLink href={legalDocUrl("consent_telemetry")}>{t("legal.telemetry.link")}</LegalLink>
          </div>
          <Check checked={mailing} onChange={setMailing} text={t("legal.mailing.toggle")} attr="data-legal-box-mailing" />
          <div className="qn-legal__sub">
            <LegalLink href={legalDocUrl("consent_mailing")}>{t("legal.mailing.link")}</LegalLink>
            <ConsentEmail className="qn-legal__email" value={email} onChange={setEmail} disabled={!mailing} attrs={{ "data-legal-email": "" }} />
          </div>
        </fieldset>
      )}
      <div className="qn-legal__error" data-legal-error="">
        {error}
      </div>
      <div className="qn-legal__buttons">
        <button type="button" className="qn-legal__btn qn-legal__btn--primary" disabled={!required || busy} data-legal-accept="" onClick={() => void accept()}>
          {updated ? t("legal.agree.continue") : t("legal.agree.next")}
        </button>
      </div>
    </LegalModal>
  );
}
