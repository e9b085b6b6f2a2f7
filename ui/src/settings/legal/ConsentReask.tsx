// Consents whose edition changed: each box kept ticked is accepted again,
// the rest close as declined.
import { useState } from "react";
import { t, useLanguage } from "../../core/texts";
import { LegalDocLink, LegalModal } from "./LegalModal";
import { legalAccept, legalCached, legalReaskDone, withEdition } from "./legalState";

// Each box names the new edition: its text is what the acceptance records.
const BOXES: Readonly<Record<string, { text: () => string; link: () => string }>> = {
  consent_telemetry: {
    text: () => withEdition(t("legal.telemetry.toggle"), legalCached(), "consent_telemetry"),
    link: () => t("legal.telemetry.link"),
  },
  consent_mailing: {
    text: () => withEdition(t("legal.mailing.toggle"), legalCached(), "consent_mailing"),
    link: () => t("legal.mailing.link"),
  },
};

export function ConsentReask({ docs }: { docs: readonly string[] }) {
  useLanguage();
  const shown = docs.filter((d) => Object.hasOwn(BOXES, d));
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const [busy, setBusy] = useState(false);

  const done = async () => {
    setBusy(true);
    for (const doc of shown.filter((d) => ticked.has(d))) {
      await legalAccept(doc, BOXES[doc]!.text()).catch(() => undefined);
    }
    await legalReaskDone(shown.filter((d) => !ticked.has(d))).catch(() => undefined);
    setBusy(false);
  };

  const toggle = (doc: string, on: boolean) =>
    setTicked((was) => {
      const next = new Set(was);
      if (on) next.add(doc);
      else next.delete(doc);
      return next;
    });

  return (
    <LegalModal layer="legalGate" width={500} label={t("legal.reask.title")} attrs={{ "data-legal-reask": shown.join(" ") }}>
      <div className="qn-legal__title">{t("legal.reask.title")}</div>
      <div>{t("legal.reask.text")}</div>
      {shown.map((doc) => (
        <div key={doc}>
          <label className="qn-legal__check">
            <input type="checkbox" checked={ticked.has(doc)} data-legal-reask-box={doc} onChange={(e) => toggle(doc, e.target.checked)} />
            <span>{BOXES[doc]!.text()}</span>
          </label>
          <div className="qn-legal__sub">
            <LegalDocLink doc={doc}>{BOXES[doc]!.link()}</LegalDocLink>
          </div>
        </div>
      ))}
      <div className="qn-legal__buttons">
        <button type="button" className="qn-legal__btn qn-legal__btn--primary" disabled={busy} data-legal-reask-done="" onClick={() => void done()}>
          {t("legal.reask.done")}
        </button>
      </div>
    </LegalModal>
  );
}
