// The licences of the models about to be downloaded, one card per model.
import type { ReactNode } from "react";
import { t, useLanguage } from "../../core/texts";
import { LegalLink, LegalModal } from "./LegalModal";
import { answerConsent, type LicensedModel } from "./legalState";

const text = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="qn-legal__row">
      <span>{label}</span>
      <span>{children}</span>
    </div>
  );
}

function commercialText(kind: string): ReactNode {
  if (kind === "no") return <b className="qn-legal__danger">{t("legal.models.comm_no")}</b>;
  if (kind === "terms") return <b>{t("legal.models.comm_terms")}</b>;
  return <b>{t("legal.models.comm_yes")}</b>;
}

function ModelCard({ model }: { model: LicensedModel }) {
  const forbidden = model.commercial === "no";
  const spdx = text(model.spdx);
  const licenceUrl = text(model.license_url);
  const source = text(model.manual_url);
  const withDml = (model.assets ?? []).some((a) => a?.name === "DirectML.dll");
  return (
    <div className={`qn-legal__card${forbidden ? " qn-legal__card--forbidden" : ""}`} data-legal-model={model.id}>
      <b>{model.label || model.id}</b>
      {text(model.purpose) ? <div className="qn-legal__note">{text(model.purpose)}</div> : null}
      <Row label={t("legal.models.holder")}>{text(model.holder) || "—"}</Row>
      <Row label={t("legal.models.license")}>{spdx && licenceUrl ? <LegalLink href={licenceUrl}>{spdx}</LegalLink> : spdx || "—"}</Row>
      <Row label={t("legal.models.commercial")}>{commercialText(text(model.commercial))}</Row>
      <Row label={t("legal.models.source")}>{source ? <LegalLink href={source}>{source.replace(/^https:\/\//, "")}</LegalLink> : "—"}</Row>
      {withDml ? <div className="qn-legal__note">{t("legal.models.dml")}</div> : null}
      {forbidden ? <div className="qn-legal__warn">{t("legal.models.no_commercial")}</div> : null}
    </div>
  );
}

export function ModelLicenceDialog({ models }: { models: readonly LicensedModel[] }) {
  useLanguage();
  const title = models.length > 1 ? t("legal.models.title_many") : t("legal.models.title_one");
  return (
    <LegalModal layer="legalAsk" width={560} label={title} attrs={{ "data-legal-models": models.map((m) => m.id).join(" ") }}>
      <div className="qn-legal__title">{title}</div>
      <div>{t("legal.models.text")}</div>
      <div className="qn-legal__models">
        {models.map((m) => (
          <ModelCard key={m.id} model={m} />
        ))}
      </div>
      <div className="qn-legal__buttons">
        <button type="button" className="qn-legal__btn" data-legal-models-cancel="" onClick={() => answerConsent(false)}>
          {t("common.cancel")}
        </button>
        <button type="button" className="qn-legal__btn qn-legal__btn--primary" data-legal-models-accept="" onClick={() => answerConsent(true)}>
          {t("legal.models.download")}
        </button>
      </div>
    </LegalModal>
  );
}
