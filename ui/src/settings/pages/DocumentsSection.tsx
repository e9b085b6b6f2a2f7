// The documents page: the legal documents with the editions accepted, the
// components' notices, the optional consents, the action log and the
// forgetting of the user's e-mail address. Every switch shows what the
// native side answered, never a guess of its own.
import { useEffect, useState } from "react";
import { clearActionLog, logAction } from "../../core/actionlog";
import { messageOf } from "../../core/native/errors";
import { openerApi } from "../../core/native/opener";
import { actionLogApi, machineApi } from "../../core/native/shell";
import { askConfirm } from "../../core/native/storage";
import { locale, t, useLanguage } from "../../core/texts";
import { supportDeleteEmail, supportErrorText } from "../../support";
import { emailOptionalOk } from "../legal/email";
import { ConsentEmail, LegalDocLink } from "../legal/LegalModal";
import {
  crashAnonOn,
  LEGAL_DOCS,
  legalAccept,
  legalAccepted,
  legalCached,
  legalRevoke,
  legalState,
  onLegalState,
  setCrashAnon,
  withEdition,
  type LegalSummary,
} from "../legal/legalState";
import "./DocumentsSection.css";

const PROGRAM_NAME = "QN Veduzade";

/** The date of an acceptance in the interface's locale; empty when it is no date. */
export function acceptedDate(at: unknown): string {
  if (typeof at !== "string" || at.trim() === "") return "";
  const when = new Date(at);
  return Number.isNaN(when.getTime()) ? "" : when.toLocaleDateString(locale());
}

function useLegalSummary(): LegalSummary | null {
  const [state, setState] = useState(legalCached);
  useEffect(() => {
    const stop = onLegalState(setState);
    void legalState();
    return stop;
  }, []);
  return state;
}

function DocumentLine({ doc, state }: { doc: string; state: LegalSummary | null }) {
  const accepted = state?.accepted?.[doc];
  return (
    <div className="qs-docs__line" data-legal-doc={doc}>
      <LegalDocLink doc={doc}>{t(`legal.doc.${doc}`)}</LegalDocLink>
      {accepted ? (
        <span className="qs-docs__accepted" data-legal-accepted="">
          {t("legal.docs.accepted", { v0: accepted.version || "—", v1: acceptedDate(accepted.at) })}
        </span>
      ) : null}
    </div>
  );
}

export interface ConsentSwitchRowProps {
  /** The consent's document; none for the anonymous crash reports. */
  doc: string | null;
  text: string;
  hint: string;
  link?: string;
  withEmail?: boolean;
}

export function ConsentSwitchRow({ doc, text, hint, link, withEmail = false }: ConsentSwitchRowProps) {
  const state = useLegalSummary();
  const [busy, setBusy] = useState(false);
  const [email, setEmail] = useState("");
  const [emailBad, setEmailBad] = useState(false);
  const on = doc ? legalAccepted(doc) : crashAnonOn();
  // The switch's text names a new edition: it is what the acceptance records.
  const shown = doc ? withEdition(text, state, doc) : text;

  const change = async () => {
    const addressBad = withEmail && !on && !emailOptionalOk(email);
    setEmailBad(addressBad);
    if (addressBad) return;
    setBusy(true);
    try {
      if (!doc) await setCrashAnon(!on);
      else if (on) await legalRevoke(doc);
      else await legalAccept(doc, shown, withEmail ? email : null);
    } catch {
      // The switch stays as the state answered: there is nothing to tell.
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="qs-docs__row" data-consent-row={doc ?? "crash_anon"}>
      <label className="qs-check">
        <input type="checkbox" checked={on} disabled={busy} data-consent-switch="" onChange={() => void change()} />
        <span>{shown}</span>
      </label>
      <p className="qs-section__hint">{hint}</p>
      {withEmail && !on ? (
        <ConsentEmail
          className="qs-docs__email"
          value={email}
          onChange={(v) => {
            setEmail(v);
            setEmailBad(false);
          }}
          attrs={{ "data-consent-email": "" }}
        />
      ) : null}
      {withEmail && !on && emailBad ? (
        <p className="qs-danger" data-consent-email-bad="">
          {t("legal.email_bad")}
        </p>
      ) : null}
      {doc && link ? (
        <div>
          <LegalDocLink doc={doc}>{link}</LegalDocLink>
        </div>
      ) : null}
    </div>
  );
}

export function ActionLogRow() {
  const [cleared, setCleared] = useState(false);
  const clear = async () => {
    setCleared(false);
    clearActionLog();
    try {
      await actionLogApi.clear();
    } catch {
      return;
    }
    // After the file was emptied, so that the new log begins with the clearing.
    logAction("app", "ui", "log.clear");
    setCleared(true);
  };
  return (
    <div className="qs-docs__row" data-legal-log="">
      <b>{t("legal.log.title")}</b>
      <p className="qs-section__hint">{t("legal.log.hint")}</p>
      <div className="qs-docs__inline">
        <button type="button" className="qs-btn" data-legal-log-clear="" onClick={() => void clear()}>
          {t("legal.log.clear")}
        </button>
        {cleared ? <span className="qs-docs__muted" data-legal-log-cleared="">{t("legal.log.cleared")}</span> : null}
      </div>
    </div>
  );
}

export function EmailDeleteRow() {
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<{ ok: boolean; text: string } | null>(null);
  const remove = async () => {
    const yes = await askConfirm(PROGRAM_NAME, t("legal.email_del.confirm"), "OK", t("common.cancel")).catch(() => false);
    if (!yes) return;
    setBusy(true);
    setOutcome(null);
    try {
      await supportDeleteEmail();
      setOutcome({ ok: true, text: t("legal.email_del.done") });
    } catch (e) {
      setOutcome({ ok: false, text: supportErrorText(e) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="qs-docs__row" data-legal-email-delete="">
      <button type="button" className="qs-btn qs-btn--danger" disabled={busy} onClick={() => void remove()}>
        {t("legal.email_del")}
      </button>
      {outcome ? (
        <p className={outcome.ok ? "qs-docs__muted" : "qs-danger"} data-legal-email-outcome={outcome.ok ? "done" : "error"}>
          {outcome.text}
        </p>
      ) : null}
    </div>
  );
}

export function DocumentsSection() {
  useLanguage();
  const state = useLegalSummary();
  const [noticeError, setNoticeError] = useState("");

  const openNotices = () => {
    setNoticeError("");
    machineApi
      .noticesPath()
      .then((path) => (path ? openerApi.openPath(path) : Promise.reject(new Error(t("legal.docs.no_notices")))))
      .catch((e: unknown) => setNoticeError(messageOf(e)));
  };

  return (
    <section className="qs-section qs-docs" data-set-section="documents">
      <h3 className="qs-section__title">{t("set.docs")}</h3>
      <p className="qs-section__hint">{t("legal.docs.intro")}</p>
      <div className="qs-docs__list" data-legal-docs="">
        {LEGAL_DOCS.map((doc) => (
          <DocumentLine key={doc} doc={doc} state={state} />
        ))}
        <div className="qs-docs__line">
          <button type="button" className="qs-docs__notices" data-legal-notices="" onClick={openNotices}>
            {t("legal.docs.notices")}
          </button>
          <span className="qs-docs__muted">{t("legal.docs.notices_note")}</span>
        </div>
        {noticeError ? (
          <p className="qs-danger" data-legal-notices-error="">
            {noticeError}
          </p>
        ) : null}
      </div>
      <h3 className="qs-section__title">{t("legal.consents")}</h3>
      <ConsentSwitchRow
        doc="consent_telemetry"
        text={t("legal.telemetry.toggle")}
        hint={t("legal.telemetry.hint")}
        link={t("legal.telemetry.link")}
      />
      <ConsentSwitchRow
        doc="consent_mailing"
        text={t("legal.mailing.toggle")}
        hint={t("legal.mailing.hint")}
        link={t("legal.mailing.link")}
        withEmail
      />
      <ConsentSwitchRow doc={null} text={t("legal.crash.toggle")} hint={t("legal.crash.hint")} />
      <ActionLogRow />
      <EmailDeleteRow />
    </section>
  );
}
