// The local model server as the assistant sees it: which local models are
// installed, whether the server runs, and one start shared by every caller
// that needs it at the same time.
import { messageOf } from "../core/native/errors";
import { llmApi, type LlamaStatus } from "../core/native/llm";
import { t } from "../core/texts";
import { tellAll } from "./listeners";
import { MODELS, type ChatModel } from "./models";

export const DEFAULT_ENGINE_URL = "http://127.0.0.1:8080";

let installed: string[] = [];
let status: LlamaStatus | null = null;
const listeners = new Set<() => void>();

export const installedIds = (): readonly string[] => installed;
export const engineStatus = (): LlamaStatus | null => status;

export function onEngine(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function setStatus(next: LlamaStatus | null): void {
  status = next;
  tellAll(listeners);
}

const LOCAL_IDS = new Set(MODELS.filter((m) => m.kind === "local").map((m) => m.modelId));

/** Reads which local models are ready; the list stays as it was when the call fails. */
export async function refreshInstalled(): Promise<readonly string[]> {
  try {
    const list = await llmApi.modelsStatus();
    const next = (Array.isArray(list) ? list : []).filter((m) => m.state === "ready" && LOCAL_IDS.has(m.id)).map((m) => m.id);
    if (next.join("\n") !== installed.join("\n")) {
      installed = next;
      tellAll(listeners);
    }
  } catch {
    // outside the program or without a storage root: nothing is installed
  }
  return installed;
}

export async function refreshEngine(): Promise<LlamaStatus | null> {
  try {
    setStatus(await llmApi.llamaStatus());
  } catch {
    setStatus(null);
  }
  return status;
}

let starting: Promise<LlamaStatus> | null = null;

async function startOnce(model: ChatModel): Promise<LlamaStatus> {
  let started: LlamaStatus;
  try {
    started = await llmApi.llamaStart(model.modelId ?? "", model.file ?? "");
  } catch (e) {
    throw new Error(t("quick.engine_failed", { v0: messageOf(e) }));
  }
  setStatus(started);
  if (!started?.running) throw new Error(t("quick.engine_failed", { v0: t("quick.no_start") }));
  return started;
}

/** The running server for a local model: started when it is down, one start at a time. */
export async function ensureEngine(model: ChatModel): Promise<LlamaStatus> {
  if (starting) return starting;
  const now = await refreshEngine();
  if (now?.running) return now;
  if (starting) return starting;
  starting = startOnce(model).finally(() => {
    starting = null;
  });
  return starting;
}

/** The address of the local server: the one set in the settings, else the running one, else the default. */
export function engineUrl(settingsUrl: unknown): string {
  if (typeof settingsUrl === "string" && settingsUrl.trim()) return settingsUrl.trim();
  return status?.running && status.base_url ? status.base_url : DEFAULT_ENGINE_URL;
}

export const idleOf = (v: unknown): number => (typeof v === "number" && Number.isInteger(v) && v >= 0 ? v : 15);
/** Whole and not negative; anything else is automatic. */
export const ctxOf = (v: unknown): number => (typeof v === "number" && Number.isInteger(v) && v > 0 ? v : 0);

/** Points the server at a program, keeping the stored idle and context choices. */
export async function setEnginePath(exe: string | null, settings: Readonly<Record<string, unknown>>): Promise<void> {
  await llmApi.llamaSetPath(exe, idleOf(settings.llamaIdleMin), ctxOf(settings.llamaCtx));
  await refreshEngine();
}

/** For tests. */
export function resetEngine(): void {
  installed = [];
  status = null;
  starting = null;
}
