// Installing and removing catalogue models and the outside tools, on the
// page's one download registry. Every install or removal is announced with
// the window event "qn-models-changed", on which the lists read again.
import { invoke } from "../../core/bridge";
import { installFfmpeg, runDownload, type DownloadEntry, type Notifier } from "../../core/downloads";
import { installErrorText } from "../../core/native/errors";
import { t } from "../../core/texts";
import { ctxOf, idleOf } from "../engine";
import { engineSetPath } from "./commands";

export const MODELS_CHANGED = "qn-models-changed";

export type ModelState = "missing" | "partial" | "ready";
export type ModelRole = "gen" | "effect" | "upscale" | (string & {});

export interface ModelAssetState {
  name: string;
  present: boolean;
  bytes: number;
}

export interface CatalogueModel {
  id: string;
  label: string;
  purpose: string;
  note: string;
  role: ModelRole;
  install: "manual" | "auto";
  gated: boolean;
  license: string;
  manualUrl: string;
  holder: string;
  spdx: string;
  licenseUrl: string;
  commercial: "yes" | "no" | "terms";
  state: ModelState;
  assets: ModelAssetState[];
  dir: string;
}

export interface ToolState {
  id: string;
  label: string;
  version: string;
  pinned: string;
  exe: string;
  state: string;
  /** This build can fetch it by itself. */
  auto?: boolean;
}

/** "auto": it downloads by itself; "manual": the user puts its files in place; "offline": not known without the connection. */
export type ModelSource = "auto" | "manual" | "offline";

export interface ModelSources {
  mirror: string;
  failure: string;
  models: Readonly<Record<string, ModelSource>>;
}

/** Where each catalogue model would come from; null when the native side cannot tell. */
export async function modelSources(): Promise<ModelSources | null> {
  try {
    const raw = await invoke<{ mirror?: unknown; failure?: unknown; models?: unknown }>("model_sources");
    const models: Record<string, ModelSource> = {};
    for (const m of Array.isArray(raw?.models) ? raw.models : []) {
      if (!m || typeof m !== "object" || typeof m.id !== "string") continue;
      models[m.id] = m.source === "auto" || m.source === "manual" ? m.source : "offline";
    }
    return { mirror: text(raw?.mirror), failure: text(raw?.failure), models };
  } catch {
    return null;
  }
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

function modelOf(raw: Record<string, unknown>): CatalogueModel {
  const state = raw.state === "partial" || raw.state === "ready" ? raw.state : "missing";
  const commercial = raw.commercial === "yes" || raw.commercial === "no" ? raw.commercial : "terms";
  const assets = Array.isArray(raw.assets) ? raw.assets : [];
  return {
    id: text(raw.id),
    label: text(raw.label) || text(raw.id),
    purpose: text(raw.purpose),
    note: text(raw.note),
    role: text(raw.role) || "gen",
    install: raw.install === "manual" ? "manual" : "auto",
    gated: raw.gated === true,
    license: text(raw.license),
    manualUrl: text(raw.manual_url),
    holder: text(raw.holder),
    spdx: text(raw.spdx),
    licenseUrl: text(raw.license_url),
    commercial,
    state,
    assets: assets
      .filter((a): a is Record<string, unknown> => !!a && typeof a === "object")
      .map((a) => ({ name: text(a.name), present: a.present === true, bytes: typeof a.bytes === "number" && a.bytes > 0 ? a.bytes : 0 })),
    dir: text(raw.dir),
  };
}

/** The catalogue with its states, or null when the native side cannot list it. */
export async function catalogueAnswer(): Promise<CatalogueModel[] | null> {
  try {
    const list = await invoke<unknown>("models_status");
    if (!Array.isArray(list)) return null;
    return list.filter((m) => m && typeof m === "object" && typeof m.id === "string").map(modelOf);
  } catch {
    return null;
  }
}

/** A failed listing is an empty list. */
export const catalogue = async (): Promise<CatalogueModel[]> => (await catalogueAnswer()) ?? [];

export async function toolsStatus(): Promise<ToolState[]> {
  try {
    const list = await invoke<ToolState[]>("tools_status");
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

export const modelBytes = (m: CatalogueModel): number => m.assets.reduce((sum, a) => sum + a.bytes, 0);

function changed(): void {
  window.dispatchEvent(new CustomEvent(MODELS_CHANGED));
}

export interface InstallOptions {
  /** Shows the licences not yet acknowledged; false when the user declined. */
  licences(ids: readonly string[]): Promise<boolean>;
  notify: Notifier | null;
}

/** One run per id; the access token goes to the download alone and is kept nowhere. */
export async function installModel(id: string, label: string, token: string | null, options: InstallOptions): Promise<boolean> {
  if (!(await options.licences([id]))) return false;
  const ok = await runDownload({
    id,
    label,
    kind: "model",
    notify: options.notify,
    work: () => invoke<void>("model_install", { id, token: token && token.trim() ? token.trim() : null }),
    errorText: installErrorText,
    settled: changed,
  });
  return ok;
}

/** The stored idle and context choices, which an engine install must not switch off. */
export type EngineChoices = Readonly<Record<string, unknown>>;

const folderOf = (path: string): string => path.replace(/[\\/][^\\/]*$/, "") || path;

export async function installTool(id: string, label: string, options: { notify: Notifier | null; settings: EngineChoices }): Promise<boolean> {
  if (id === "ffmpeg") return installFfmpeg(options.notify);
  const ok = await runDownload({
    id,
    label,
    notify: options.notify,
    work: async () => {
      const exe = await invoke<string>("tool_install", { id });
      if (id === "llama" && exe) {
        await engineSetPath(folderOf(exe), idleOf(options.settings.llamaIdleMin), ctxOf(options.settings.llamaCtx)).catch(() => undefined);
      }
    },
    errorText: installErrorText,
    settled: changed,
  });
  return ok;
}

export async function removeModel(id: string): Promise<void> {
  try {
    await invoke<unknown>("model_remove", { id });
  } finally {
    changed();
  }
}

/** "подготовка…" until something is known; else the file, its number and its percentage. */
export function progressText(entry: DownloadEntry | null): string {
  if (!entry) return t("mm.preparing");
  const parts: string[] = [];
  if (entry.file) parts.push(entry.file);
  if (entry.total > 1) parts.push(t("mm.file_of", { v0: Math.min(entry.done + 1, entry.total), v1: entry.total }));
  if (entry.ratio !== null && entry.ratio > 0) parts.push(`${Math.round(entry.ratio * 100)}%`);
  return parts.length ? parts.join(" · ") : t("mm.preparing");
}

/** The install button's word for a model; after a failure it is the «Повторить» its message speaks of. */
export function installWord(model: CatalogueModel, installing: boolean, failed = false): string {
  if (installing) return t("mm.installing");
  if (model.state === "ready") return t("mm.installed");
  if (failed) return t("common.retry");
  return model.assets.some((a) => a.present) ? t("mm.resume") : t("mm.install");
}
