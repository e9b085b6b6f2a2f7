// The assistant's answer models on its settings page: local ones with their
// size, licence, weights file and install, server ones with their payment,
// and the default model of new conversations.
import { useEffect, useState } from "react";
import { DownloadBar, fitsVram, installModel, MODELS, recommendedLocal, removeModel, useCatalogue, useDownloads, weightsPath, type ChatModel } from "../../assistant";
import { downloadSize, isDownloading, type DownloadEntry } from "../../core/downloads";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { messageOf } from "../../core/native/errors";
import { openerApi } from "../../core/native/opener";
import { t } from "../../core/texts";
import { sendNotification } from "../../frame";
import { ensureModelLicences } from "../legal/legalState";
import type { SectionProps } from "./GeneralSections";

/** The section's model, else the installed recommended local one. */
export function defaultModel(stored: unknown, installed: readonly string[], vramMb: number): string | null {
  if (typeof stored === "string" && stored !== "") return stored;
  const recommended = recommendedLocal(vramMb);
  return installed.includes(recommended) ? recommended : null;
}

function Row({ model, installed, isDefault, vramMb, entry, anyRunning, onInstall, onRemove, onDefault }: {
  model: ChatModel;
  installed: boolean;
  isDefault: boolean;
  vramMb: number;
  entry: DownloadEntry | undefined;
  anyRunning: boolean;
  onInstall(): void;
  onRemove(): void;
  onDefault(): void;
}) {
  const [file, setFile] = useState("");
  const local = model.kind === "local";
  useEffect(() => {
    if (!local || !installed || !model.modelId || !model.file) return;
    let live = true;
    void weightsPath(model.modelId, model.file).then((p) => live && setFile(typeof p === "string" ? p : ""), () => undefined);
    return () => {
      live = false;
    };
  }, [local, installed, model.modelId, model.file]);
  const running = !!entry && !entry.finished;
  const pays = local ? (installed ? t("as.m.installed") : t("as.m.not_installed")) : model.pays === "credits" ? t("as.m.pays.credits") : t("as.m.pays.free");
  return (
    <div className="qs-subbox" data-as-model={model.id} data-as-model-state={local ? (running ? "installing" : installed ? "ready" : "missing") : "server"}>
      <div className="qs-subbox__head">
        <span className="qs-tool__title">
          {model.label}
          {local && model.bytes ? ` · ${downloadSize(model.bytes)}` : ""}
          {local && model.id === recommendedLocal(vramMb) ? ` · ${t("as.m.recommended")}` : ""}
        </span>
        <span>{pays}</span>
      </div>
      <p className="qs-section__hint">{t(model.note)}</p>
      {local && (
        <p className="qs-tool__detail">
          {t("mm.licence")} {model.licence}
          {model.source && (
            <>
              {" · "}
              <a href={model.source} onClick={(e) => (e.preventDefault(), void openerApi.openUrl(model.source!).catch(() => undefined))}>
                {t("as.m.source")}
              </a>
            </>
          )}
        </p>
      )}
      {local && !fitsVram(model, vramMb) && <p className="qs-danger">{t("as.m.small_card")}</p>}
      {local && installed && file && (
        <p className="qs-tool__detail" data-as-weights>
          {t("as.m.weights")} {file}
        </p>
      )}
      {running && entry && <DownloadBar entry={entry} />}
      <div className="qs-row-btns">
        {local && !installed && (
          <button type="button" className="qs-btn qs-btn--accent" disabled={anyRunning} onClick={onInstall} data-as-install>
            {running ? t("as.m.installing") : t("as.m.install", { v0: downloadSize(model.bytes ?? 0) })}
          </button>
        )}
        {local && installed && (
          <button type="button" className="qs-btn" disabled={running} onClick={onRemove} data-as-remove>
            {t("as.m.remove")}
          </button>
        )}
        {(!local || installed) && (
          <button
            type="button"
            className="qs-btn"
            aria-pressed={isDefault}
            title={isDefault ? t("as.m.is_default.tip") : t("as.m.default.tip")}
            onClick={onDefault}
            data-as-default={isDefault ? "yes" : "no"}
          >
            {isDefault ? t("as.m.is_default") : t("as.m.default")}
          </button>
        )}
      </div>
    </div>
  );
}

export function AssistantModels({ settings, onData, assistant, vramMb }: Pick<SectionProps, "settings" | "onData"> & { assistant: unknown; vramMb: number }) {
  const { models } = useCatalogue();
  const entries = useDownloads();
  const [error, setError] = useState("");
  const installed = (models ?? []).filter((m) => m.state === "ready").map((m) => m.id);
  const stored = assistant && typeof assistant === "object" ? (assistant as Rec).model : undefined;
  const chosen = defaultModel(stored, installed, vramMb);
  const localIds = MODELS.filter((m) => m.kind === "local").map((m) => m.modelId ?? m.id);
  const anyRunning = localIds.some((id) => isDownloading(id) || entries.some((e) => e.id === id && !e.finished));
  const notify = settings.notifyModelDone === false ? null : sendNotification;
  const install = async (m: ChatModel) => {
    setError("");
    const ok = await installModel(m.modelId ?? m.id, m.label, null, { licences: ensureModelLicences, notify });
    if (!ok) {
      const failed = entries.find((e) => e.id === (m.modelId ?? m.id))?.error;
      if (failed) setError(failed);
    }
  };
  const remove = (m: ChatModel) => void removeModel(m.modelId ?? m.id).catch((e: unknown) => setError(messageOf(e)));
  const setDefault = (id: string) =>
    onData((doc: KestrixDocument) => {
      const d = doc as unknown as Rec;
      const section = (d.assistant && typeof d.assistant === "object" ? d.assistant : {}) as Rec;
      return { ...d, assistant: { ...section, model: id } } as unknown as KestrixDocument;
    });
  const failed = entries.find((e) => e.finished && e.error && localIds.includes(e.id));
  return (
    <div data-as-models>
      <div className="qs-tool__title">{t("as.models")}</div>
      {(error || failed) && <p className="qs-danger" data-as-models-error>{error || `${failed!.label}: ${failed!.error}`}</p>}
      {MODELS.map((m) => (
        <Row
          key={m.id}
          model={m}
          installed={m.kind === "local" && installed.includes(m.modelId ?? m.id)}
          isDefault={chosen === m.id}
          vramMb={vramMb}
          entry={entries.find((e) => e.id === (m.modelId ?? m.id))}
          anyRunning={anyRunning}
          onInstall={() => void install(m)}
          onRemove={() => remove(m)}
          onDefault={() => setDefault(m.id)}
        />
      ))}
    </div>
  );
}
