// The model manager cards: every catalogue model with its licence, sizes,
// files and state, installed and removed through the page's downloads.
import { useState } from "react";
import { downloadSize, isDownloading, type DownloadEntry, type Notifier } from "../../core/downloads";
import { messageOf } from "../../core/native/errors";
import { openerApi } from "../../core/native/opener";
import { t } from "../../core/texts";
import { installModel, installTool, installWord, modelBytes, progressText, removeModel, type CatalogueModel, type EngineChoices, type ToolState } from "./installs";
import { useCatalogue, useDownloads } from "./useModels";

export type ModelPart = "models" | "gen" | "fxmodels" | "upmodels";

const PART_ROLE: Readonly<Record<ModelPart, string | null>> = { models: null, gen: "gen", fxmodels: "effect", upmodels: "upscale" };

const ROLE_PARTS = new Set(Object.values(PART_ROLE).filter((r): r is string => r !== null));

/** The page shows the role parts beside "models": that part lists the rest, so every model is listed once. */
export const modelsOfPart = (part: ModelPart, all: readonly CatalogueModel[]): CatalogueModel[] =>
  PART_ROLE[part] === null ? all.filter((m) => !ROLE_PARTS.has(m.role)) : all.filter((m) => m.role === PART_ROLE[part]);

export interface ManagerProps {
  part: ModelPart;
  licences(ids: readonly string[]): Promise<boolean>;
  notify: Notifier | null;
  settings: EngineChoices;
}

const running = (entry: DownloadEntry | undefined): boolean => !!entry && !entry.finished;

export function DownloadBar({ entry }: { entry: DownloadEntry }) {
  const pct = entry.ratio === null ? null : Math.round(entry.ratio * 100);
  return (
    <div className="qs-dl" data-mm-progress={pct ?? ""}>
      <div className="qs-dl__track">
        <div className={pct === null ? "qs-dl__fill qs-dl__fill--wait" : "qs-dl__fill"} style={pct === null ? undefined : { width: `${pct}%` }} />
      </div>
      <span className="qs-tool__detail">{progressText(entry)}</span>
    </div>
  );
}

function Files({ model, entry }: { model: CatalogueModel; entry: DownloadEntry | undefined }) {
  const present = model.assets.filter((a) => a.present).length;
  return (
    <details className="qs-mm__files">
      <summary>
        {t("mm.files")} ({present} {t("mm.of")} {model.assets.length})
      </summary>
      <ul>
        {model.assets.map((a) => {
          const now = running(entry) && entry?.file === a.name;
          return (
            <li key={a.name} data-mm-file={a.present ? "present" : now ? "now" : "missing"}>
              {a.present ? "✓ " : now ? "→ " : ""}
              {a.name}
              {now && entry?.ratio != null ? ` ${Math.round(entry.ratio * 100)}%` : ""} · {downloadSize(a.bytes)}
            </li>
          );
        })}
      </ul>
      {model.dir && <p className="qs-tool__detail">{model.dir}</p>}
    </details>
  );
}

/** A finished install whose model the list has not read again since still shows as installing, not as missing. */
export const landing = (entry: DownloadEntry | undefined, state: string, listedAt: number): boolean =>
  !!entry && entry.finished && !entry.error && entry.at >= listedAt && state !== "ready";

function ModelCard({ model, listedAt, entry, licences, notify, onError }: { model: CatalogueModel; listedAt: number; entry: DownloadEntry | undefined; onError(text: string): void } & Omit<ManagerProps, "part" | "settings">) {
  const [token, setToken] = useState("");
  const installing = running(entry) || isDownloading(model.id) || landing(entry, model.state, listedAt);
  const link = model.manualUrl || model.licenseUrl;
  const install = () => {
    const given = token;
    // The token serves this download only.
    setToken("");
    void installModel(model.id, model.label, model.gated ? given : null, { licences, notify });
  };
  const remove = () => void removeModel(model.id).catch((e: unknown) => onError(messageOf(e)));
  return (
    <div className="qs-subbox" data-mm-model={model.id} data-mm-state={installing ? "installing" : model.state}>
      <div className="qs-subbox__head">
        <span className="qs-tool__title">{model.label}</span>
        <span data-mm-state-label>{t(`mm.state.${model.state}`)}</span>
      </div>
      {model.purpose && <p className="qs-line">{model.purpose}</p>}
      {model.note && <p className="qs-section__hint">{model.note}</p>}
      <p className="qs-tool__detail">
        {t("mm.licence")} {model.license || model.spdx}
        {model.holder ? ` · ${model.holder}` : ""}
        {modelBytes(model) > 0 ? ` · ${t("mm.on_disk", { v0: downloadSize(modelBytes(model)) })}` : ""}
        {model.gated ? t("mm.gated") : ""}
      </p>
      {model.gated && model.install === "auto" && model.state !== "ready" && (
        <div className="qs-row-btns">
          <label className="qs-field">
            {t("mm.token")}
            <input className="qs-input" type="password" autoComplete="off" value={token} onChange={(e) => setToken(e.currentTarget.value)} data-mm-token />
          </label>
          {link && (
            <a href={link} onClick={(e) => (e.preventDefault(), void openerApi.openUrl(link).catch(() => undefined))}>
              {t("mm.token.get")}
            </a>
          )}
          <p className="qs-section__hint">{t("mm.token.note")}</p>
        </div>
      )}
      {installing && entry && <DownloadBar entry={entry} />}
      {entry?.finished && entry.error && <p className="qs-danger" data-mm-error>{entry.error}</p>}
      {installing && entry?.note && <p className="qs-section__hint">{entry.note}</p>}
      <div className="qs-row-btns">
        {model.install === "manual" ? (
          link && (
            <a href={link} onClick={(e) => (e.preventDefault(), void openerApi.openUrl(link).catch(() => undefined))} data-mm-manual>
              {t("mm.manual")}
            </a>
          )
        ) : (
          <button type="button" className="qs-btn qs-btn--accent" disabled={installing || model.state === "ready"} onClick={install} data-mm-install>
            {installWord(model, installing, !!entry?.finished && !!entry.error)}
          </button>
        )}
        {model.state !== "missing" && !installing && (
          <button type="button" className="qs-btn" onClick={remove} data-mm-remove>
            {t("mm.remove")}
          </button>
        )}
      </div>
      {model.assets.length > 0 && <Files model={model} entry={entry} />}
    </div>
  );
}

function SdEngineCard({ tools, notify, settings }: { tools: ToolState[]; notify: Notifier | null; settings: EngineChoices }) {
  const entries = useDownloads();
  const entry = entries.find((e) => e.id === "sd");
  const ready = tools.some((x) => x.id === "sd" && x.state === "ready");
  const busy = running(entry) || isDownloading("sd");
  return (
    <div className="qs-subbox" data-mm-tool="sd" data-mm-state={busy ? "installing" : ready ? "ready" : "missing"}>
      <div className="qs-subbox__head">
        <span className="qs-tool__title">{t("mm.sd.title")}</span>
        <span>{ready ? t("mm.sd.ready") : t("mm.sd.missing")}</span>
      </div>
      <p className="qs-line">{t("mm.sd.what")}</p>
      <p className="qs-section__hint">{t("mm.sd.body")}</p>
      {busy && entry && <DownloadBar entry={entry} />}
      {entry?.finished && entry.error && <p className="qs-danger">{entry.error}</p>}
      <div className="qs-row-btns">
        <button type="button" className="qs-btn" disabled={busy} onClick={() => void installTool("sd", t("mm.sd.label"), { notify, settings })} data-mm-sd-install>
          {busy ? t("mm.sd.installing") : ready ? t("mm.sd.reinstall") : t("mm.install")}
        </button>
      </div>
    </div>
  );
}

/** The list of one settings part, with the first download error of the page above it. */
export function ModelManager({ part, licences, notify, settings }: ManagerProps) {
  const { models, listedAt, tools } = useCatalogue();
  const entries = useDownloads();
  const [removeError, setRemoveError] = useState("");
  const shown = models ? modelsOfPart(part, models) : null;
  const firstError = entries.find((e) => e.finished && e.error && shown?.some((m) => m.id === e.id));
  return (
    <div className="qs-mm" data-mm-part={part} data-mm-count={shown?.length ?? ""}>
      <p className="qs-section__hint">{t(`mm.intro.${part}`)}</p>
      {part === "gen" && <SdEngineCard tools={tools} notify={notify} settings={settings} />}
      {firstError && <p className="qs-danger" data-mm-first-error>{`${firstError.label}: ${firstError.error}`}</p>}
      {removeError && <p className="qs-danger">{removeError}</p>}
      {shown && shown.length === 0 && <p className="qs-section__hint" data-mm-empty>{part === "gen" ? t("mm.empty.gen") : t("mm.empty")}</p>}
      {shown?.map((m) => (
        <ModelCard key={m.id} model={m} listedAt={listedAt} entry={entries.find((e) => e.id === m.id)} licences={licences} notify={notify} onError={setRemoveError} />
      ))}
    </div>
  );
}
