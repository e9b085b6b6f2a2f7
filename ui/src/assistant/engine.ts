// The local model server as the assistant sees it: which local models are
// installed, whether the server runs, and one start shared by every caller
// that needs it at the same time. A failed start's text is kept until a
// start succeeds or another program is set, so the chat can show it and
// does not retry behind the user's back.
import { messageOf } from "../core/native/errors";
import { llmApi } from "../core/native/llm";
import { t } from "../core/texts";
import { engineSetPath, engineStart, engineStatus as readStatus, NO_ENGINE, type EngineStatus } from "./engine/commands";
import { tellAll } from "./listeners";
import { MODELS, needsEngine, type ChatModel } from "./models";
import { setSetting, settingsNow } from "./setting";

export const DEFAULT_ENGINE_URL = "http://127.0.0.1:8080";

let installed: string[] = [];
let status: EngineStatus | null = null;
let startError = "";
const listeners = new Set<() => void>();

export const installedIds = (): readonly string[] => installed;
export const engineStatus = (): EngineStatus | null => status;
/** Why the last start failed; empty when it did not or the user has moved on. */
export const engineStartError = (): string => startError;
export const engineStarting = (): boolean => starting !== null;

export function onEngine(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function setStatus(next: EngineStatus | null, error = startError): void {
  status = next;
  startError = error;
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

export async function refreshEngine(): Promise<EngineStatus | null> {
  const next = await readStatus();
  // A server that runs after all (started elsewhere) puts an old failure to rest.
  setStatus(next, next.running ? "" : startError);
  return status;
}

let starting: Promise<EngineStatus> | null = null;

/** The program the server was found at becomes the stored one, with the stored idle and context choices. */
function rememberPath(exe: string): void {
  const settings = settingsNow();
  if (!exe || exe === settings.llamaPath) return;
  setSetting("llamaPath", exe);
  void engineSetPath(exe, idleOf(settings.llamaIdleMin), ctxOf(settings.llamaCtx)).catch(() => undefined);
}

async function startOnce(model: ChatModel): Promise<EngineStatus> {
  let started: EngineStatus;
  try {
    started = await engineStart({ modelId: model.modelId ?? "", file: model.file ?? "" });
  } catch (e) {
    setStatus(status, messageOf(e) || t("quick.no_start"));
    throw new Error(t("quick.engine_failed", { v0: startError }));
  }
  if (!started.running) {
    setStatus(started, t("quick.no_start"));
    throw new Error(t("quick.engine_failed", { v0: startError }));
  }
  setStatus(started, "");
  rememberPath(started.exe);
  return started;
}

// One start or look at a time, shared by every caller meanwhile.
function once(run: () => Promise<EngineStatus>): Promise<EngineStatus> {
  if (starting) return starting;
  starting = run().finally(() => {
    starting = null;
    tellAll(listeners);
  });
  tellAll(listeners);
  return starting;
}

/** The running server for a local model: started when it is down, one start at a time. */
export function ensureEngine(model: ChatModel): Promise<EngineStatus> {
  return once(async () => {
    const now = await refreshEngine();
    return now?.running ? now : startOnce(model);
  });
}

/**
 * Before a local turn: a known program is started when the server is down.
 * Nothing is started without one, nor for a model of the named server, and
 * a failed start stays a note for the chat: the turn goes on to its address,
 * where the user's own server may answer all the same.
 */
export async function engineForTurn(model: ChatModel): Promise<void> {
  if (!needsEngine(model)) return;
  await once(async () => {
    const now = await refreshEngine();
    return now?.running || !now?.exe ? (now ?? NO_ENGINE) : startOnce(model);
  }).catch(() => undefined);
}

/** The address of the local server: the one set in the settings, else the running one, else the default. */
export function engineUrl(settingsUrl: unknown): string {
  if (typeof settingsUrl === "string" && settingsUrl.trim()) return settingsUrl.trim();
  return status?.running && status.baseUrl ? status.baseUrl : DEFAULT_ENGINE_URL;
}

export const idleOf = (v: unknown): number => (typeof v === "number" && Number.isInteger(v) && v >= 0 ? v : 15);
/** Whole and not negative; anything else is automatic. */
export const ctxOf = (v: unknown): number => (typeof v === "number" && Number.isInteger(v) && v > 0 ? v : 0);

/** Points the server at a program, keeping the stored idle and context choices. */
export async function setEnginePath(exe: string | null, settings: Readonly<Record<string, unknown>>): Promise<void> {
  await llmApi.llamaSetPath(exe, idleOf(settings.llamaIdleMin), ctxOf(settings.llamaCtx));
  startError = "";
  await refreshEngine();
}

/** For tests. */
export function resetEngine(): void {
  installed = [];
  status = null;
  startError = "";
  starting = null;
}
