// The licence agreement, before anything else of the program: a first
// acceptance with the optional consents, or a new edition to accept again.
import { useState } from "react";
import { messageOf } from "../../core/native/errors";
import { chooseLanguage } from "../../core/settings/ui";
import { currentLanguage, LANGUAGES, t, useLanguage } from "../../core/texts";
import { emailOptionalOk } from "./email";
import { ConsentEmail, LegalDocLink, LegalModal } from "./LegalModal";
import { legalAccept, legalEdition, withEdition, type LegalSummary } from "./legalState";

interface Box {
  doc: string;
  text: string;
  email?: string;
}

/**
 * The texts of the boxes as the screen shows them: each acceptance sends the
 * text of its box, and a new edition is named in it.
 */
export function agreementTexts(state: LegalSummary): { required: string; offer: string; telemetry: string; mailing: string } {
  const edition = legalEdition(state, "license");
  const transitional = state.license_before && state.needs_transitional;
  const required = transitional
    ? t("legal.agree.box_trans", { v0: edition })
    : edition === (state.embedded || "1.1")
      ? t("legal.agree.box")
      : t("legal.agree.box_edition", { v0: edition });
  return {
    required,
    offer: withEdition(t("legal.agree.offer_box"), state, "offer"),
    telemetry: withEdition(t("legal.telemetry.toggle"), state, "consent_telemetry"),
    mailing: withEdition(t("legal.mailing.toggle"), state, "consent_mailing"),
  };
}

/** The acceptances the button sends, in order, each with the text of the box ticked. */
export function agreementSteps(
  state: LegalSummary,
  ticked: { offer: boolean; telemetry: boolean; mailing: boolean; email: string },
): Box[] {
  const updated = state.license_before;
  const reoffer = updated && Object.hasOwn(state.accepted, "offer") && state.needs_offer;
  const transitional = updated && state.needs_transitional;
  const texts = agreementTexts(state);
  const steps: Box[] = [];
  if ((reoffer || !updated) && ticked.offer) steps.push({ doc: "offer", text: texts.offer });
  if (!updated) {
    if (ticked.telemetry) steps.push({ doc: "consent_telemetry", text: texts.telemetry });
    if (ticked.mailing) steps.push({ doc: "consent_mailing", text: texts.mailing, email: ticked.email });
  }
  if (transitional) steps.push({ doc: "transitional", text: texts.required });
  steps.push({ doc: "license", text: texts.required });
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

  const texts = agreementTexts(state);

  const accept = async () => {
    // Nothing goes while the address cannot take a letter: the consent would be given for nothing.
    if (mailing && !emailOptionalOk(email)) {
      setError(t("legal.email_bad"));
      return;
    }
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
        <LegalDocLink doc="license" attrs={{ "data-legal-link": "license" }}>{t("legal.agree.open")}</LegalDocLink>
        {transitional ? (
          <>
            <span>{" · "}</span>
            <LegalDocLink doc="transitional" attrs={{ "data-legal-link": "transitional" }}>{t("legal.agree.open_trans")}</LegalDocLink>
          </>
        ) : null}
        <span>{" · "}</span>
        <LegalDocLink doc="third_party" attrs={{ "data-legal-link": "third_party" }}>{t("legal.doc.third_party")}</LegalDocLink>
      </div>
      <fieldset className="qn-legal__group">
        {updated ? null : <legend>{t("legal.agree.required")}</legend>}
        <Check
          checked={required}
          onChange={setRequired}
          text={texts.required}
          attr="data-legal-required"
        />
      </fieldset>
      {reoffer ? (
        <fieldset className="qn-legal__group">
          <legend>{t("legal.agree.optional")}</legend>
          <Check checked={offer} onChange={setOffer} text={texts.offer} attr="data-legal-box-offer" />
          <div className="qn-legal__sub">
            <LegalDocLink doc="offer" attrs={{ "data-legal-link": "offer" }}>{t("legal.doc.offer")}</LegalDocLink>
            <div className="qn-legal__note">{t("legal.agree.reoffer_note")}</div>
          </div>
        </fieldset>
      ) : null}
      {updated ? null : (
        <fieldset className="qn-legal__group">
          <legend>{t("legal.agree.optional")}</legend>
          <Check checked={offer} onChange={setOffer} text={texts.offer} attr="data-legal-box-offer" />
          <div className="qn-legal__sub">
            <LegalDocLink doc="offer" attrs={{ "data-legal-link": "offer" }}>{t("legal.doc.offer")}</LegalDocLink>
          </div>
          <Check checked={telemetry} onChange={setTelemetry} text={texts.telemetry} attr="data-legal-box-telemetry" />
          <div className="qn-legal__sub">
            <LegalDocLink doc="consent_telemetry" attrs={{ "data-legal-link": "consent_telemetry" }}>{t("legal.telemetry.link")}</LegalDocLink>
          </div>
          <Check checked={mailing} onChange={setMailing} text={texts.mailing} attr="data-legal-box-mailing" />
          <div className="qn-legal__sub">
            <LegalDocLink doc="consent_mailing" attrs={{ "data-legal-link": "consent_mailing" }}>{t("legal.mailing.link")}</LegalDocLink>
            <ConsentEmail
              className="qn-legal__email"
              value={email}
              onChange={(v) => {
                setEmail(v);
                setError("");
              }}
              disabled={!mailing}
              attrs={{ "data-legal-email": "" }}
            />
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
