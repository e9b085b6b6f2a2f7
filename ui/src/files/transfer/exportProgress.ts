// One "export:progress" subscription for the whole interface: each payload
// goes to the run waiting on its job. Job ids name their kind ("export:",
// "import:", "collect:") and are cancelled through `abort_job`.
import { listen } from "../../core/bridge";
import type { ExportProgress } from "../../core/native/exports";
import { uid } from "../../core/model/uid";
import { shellApi } from "../../core/native/shell";

export type JobKind = "export" | "import" | "collect";
type Handler = (p: ExportProgress) => void;

const handlers = new Map<string, Handler>();
let listening: Promise<unknown> | null = null;

export const newJobId = (kind: JobKind): string => `${kind}:${uid()}`;

function route(payload: unknown): void {
  if (typeof payload !== "object" || payload === null) return;
  const p = payload as ExportProgress;
  if (typeof p.job === "string") handlers.get(p.job)?.(p);
}

/** Hands the job's progress to the handler until the remover is called; resolves once the subscription stands. */
export async function followJob(job: string, handler: Handler): Promise<() => void> {
  handlers.set(job, handler);
  listening ??= listen("export:progress", (e) => route(e.payload)).catch((e: unknown) => {
    listening = null;
    throw e;
  });
  await listening.catch(() => undefined);
  return () => {
    if (handlers.get(job) === handler) handlers.delete(job);
  };
}

export const cancelJob = (job: string): Promise<unknown> => shellApi.abortJob(job).catch(() => undefined);
