// The local engine's commands as the panels call them: a failed status or
// check reads as "nothing there", so a card can always draw itself.
import { invoke } from "../../core/bridge";
import type { LlamaPathCheck, LlamaStatus } from "../../core/native/llm";

export interface EngineStatus {
  running: boolean;
  ours: boolean;
  exe: string;
  port: number;
  baseUrl: string;
  idleMin: number;
  plan: string;
  ctx: number;
}

export interface EnginePathCheck {
  isPath: boolean;
  exe: string;
  error: string;
}

export const NO_ENGINE: EngineStatus = { running: false, ours: false, exe: "", port: 8080, baseUrl: "", idleMin: 15, plan: "", ctx: 0 };

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

export function statusOf(raw: Partial<LlamaStatus> | null | undefined): EngineStatus {
  if (!raw || typeof raw !== "object") return NO_ENGINE;
  return {
    running: raw.running === true,
    ours: raw.ours === true,
    exe: text(raw.exe),
    port: num(raw.port, 8080),
    baseUrl: text(raw.base_url),
    idleMin: num(raw.idle_min, 15),
    plan: text(raw.plan),
    ctx: num(raw.ctx, 0),
  };
}

const status = (call: Promise<LlamaStatus>): Promise<EngineStatus> => call.then(statusOf, () => NO_ENGINE);

export const engineStatus = (): Promise<EngineStatus> => status(invoke<LlamaStatus>("llama_status"));

export function engineCheckPath(path: string): Promise<EnginePathCheck> {
  return invoke<LlamaPathCheck>("llama_check_path", { path }).then(
    (r) => ({ isPath: r?.is_path === true, exe: text(r?.exe), error: text(r?.error) }),
    () => ({ isPath: false, exe: "", error: "" }),
  );
}

/** The start's failure is the caller's to show, so it is not swallowed here. */
export async function engineStart(args: { exe?: string | null; modelId: string; file: string; port?: number | null }): Promise<EngineStatus> {
  return statusOf(await invoke<LlamaStatus>("llama_start", { exe: args.exe ?? null, modelId: args.modelId, file: args.file, port: args.port ?? null }));
}

export const engineStop = (): Promise<EngineStatus> => status(invoke<LlamaStatus>("llama_stop"));

export function engineSetPath(path: string | null, idleMin: number | null, ctx: number): Promise<void> {
  return invoke<void>("llama_set_path", { path, idleMin, ctx: ctx > 0 ? Math.round(ctx) : 0 });
}

export const weightsPath = (modelId: string, file: string): Promise<string> => invoke<string>("llm_weights_path", { modelId, file });
