// The one road to the vendor's paid AI service: a paid job starts with the
// idempotency key of the user's action and keeps it for every repetition,
// whether this client retries after a network failure or the action is
// repeated after a reload of the page. A run the native side still holds
// under that key is claimed rather than paid for again.
import { uuid } from "../core/model/uid";
import { aggApi, type AggRequest, type AggUsageReply } from "../core/native/agg";
import { jobsApi, type PendingJob } from "../core/native/jobs";
import { AggError, isCancelled, toAggError } from "./paidErrors";
import { setBalance, setRate } from "./paidMoney";

/** This page life's id, sent with every paid job: runs of an earlier life differ in it. */
export const PAGE_ID: string = uuid();

/** prefix:id, or "" without an id. */
export const jobKey = (prefix: string, id: string | null | undefined): string => (id ? `${prefix}:${id}` : "");

/** The key of the n-th job of one request. */
export const subKey = (key: string, n: number): string => `${key}#${n}`;

/** The id inside a key of this prefix (without a sub-job number); "" for another prefix. */
export function jobIdOf(prefix: string, key: string): string {
  const head = `${prefix}:`;
  if (!key.startsWith(head)) return "";
  const id = key.slice(head.length);
  const numbered = /^(.+)#\d+$/.exec(id);
  return numbered ? numbered[1]! : id;
}

// The acceptance of the public offer: the settings' consent prompt takes
// this over; until then the native side's own check refuses a paid job.
let offerGate: () => Promise<void> = () => Promise.resolve();

export function setOfferGate(gate: () => Promise<void>): void {
  offerGate = gate;
}

/** Makes sure the public offer is accepted; rejects when the user refuses it. */
export const acceptOffer = (): Promise<void> => offerGate();

export interface RetryInfo {
  attempt: number;
  why: string;
  nextSec: number;
  lost: true;
}

export interface PaidJobArgs {
  idempotencyKey: string;
  startedAt?: number;
  kind: string;
  model: string;
  params?: Record<string, unknown> | null;
  job?: string | null;
  timeoutSec?: number | null;
  onRetry?: (info: RetryInfo) => void;
}

export interface PaidJobResult {
  result: unknown;
  charged: number;
  left: number;
  tokensIn: number;
  tokensOut: number;
  tokens: number | null;
  key: string;
}

const RETRY_CODES = new Set([0, 502, 503, 504]);
const WAITS_SEC = [5, 15, 30, 60];
export const RETRY_WINDOW_MS = 2 * 60 * 60 * 1000;

/** Seconds to wait after the given attempt failed. */
export const waitAfter = (attempt: number): number => WAITS_SEC[Math.min(attempt, WAITS_SEC.length) - 1]!;

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

function settle(reply: AggUsageReply, key: string): PaidJobResult {
  setRate(reply?.token_rate_kopecks);
  setBalance(reply?.credits_left);
  const tokens = reply?.tokens_charged;
  return {
    result: reply?.result ?? null,
    charged: num(reply?.credits_charged),
    left: num(reply?.credits_left),
    tokensIn: num(reply?.tokens_in),
    tokensOut: num(reply?.tokens_out),
    tokens: typeof tokens === "number" && Number.isFinite(tokens) ? tokens : null,
    key,
  };
}

const pause = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms));

/** The native side still holds a run under this key whose answer can be taken: running, or done well. */
async function runToClaim(key: string): Promise<boolean> {
  const entry = (await pendingJobs()).find((j) => j.key === key);
  if (!entry) return false;
  if (!entry.done) return true;
  const peeked = await jobsApi.peek(key).catch(() => null);
  return peeked !== null && typeof peeked === "object" && "ok" in peeked;
}

export async function startPaidJob(args: PaidJobArgs): Promise<PaidJobResult> {
  try {
    await offerGate();
  } catch {
    throw new AggError(451, "legal:offer");
  }
  const key = args.idempotencyKey;
  const startedAt = args.startedAt ?? Date.now();
  const timeout = args.timeoutSec;
  const req: AggRequest = {
    idempotency_key: key,
    kind: args.kind,
    model: args.model,
    params: args.params ?? {},
    job: args.job ?? "",
    page: PAGE_ID,
    timeout_sec: typeof timeout === "number" && Number.isFinite(timeout) && timeout > 0 ? Math.round(timeout) : null,
  };
  let claim = key.trim() !== "" && (await runToClaim(key));
  for (let attempt = 1; ; attempt += 1) {
    try {
      const reply = claim ? await jobsApi.claim<AggUsageReply>(key) : await aggApi.generate(req);
      return settle(reply, key);
    } catch (failure) {
      claim = false;
      const error = toAggError(failure);
      const retryable = !isCancelled(error) && RETRY_CODES.has(error.code);
      const wait = waitAfter(attempt);
      if (retryable && Date.now() - startedAt + wait * 1000 < RETRY_WINDOW_MS) {
        try {
          args.onRetry?.({ attempt, why: error.message, nextSec: wait, lost: true });
        } catch {
          // the caller's display of the retry must not stop it
        }
        await pause(wait * 1000);
        continue;
      }
      void ackJob(key);
      throw retryable ? new AggError(410, "gen:expired") : error;
    }
  }
}

/** A handle of one user action: every start through it carries its key and start time. */
export interface Generation {
  key: string;
  t0: number;
  run(req: Omit<PaidJobArgs, "idempotencyKey" | "startedAt">): Promise<PaidJobResult>;
  retry(req: Omit<PaidJobArgs, "idempotencyKey" | "startedAt">): Promise<PaidJobResult>;
}

function handle(key: string, t0: number): Generation {
  const start = (req: Omit<PaidJobArgs, "idempotencyKey" | "startedAt">) => startPaidJob({ ...req, idempotencyKey: key, startedAt: t0 });
  return { key, t0, run: start, retry: start };
}

export const newGeneration = (): Generation => handle(uuid(), Date.now());

/** The handle of an earlier start, kept by its caller, so a retry sends the same key. */
export const generationOf = (key: string, t0: number): Generation => handle(key, t0);

/**
 * The action a page life before this one started for `job` and had not seen
 * the end of: a handle with that run's key, so that starting it claims the
 * run's answer instead of paying again. Null when there is none.
 */
export async function earlierGeneration(job: string): Promise<Generation | null> {
  if (!job) return null;
  const run = (await pendingJobs()).find((j) => j.job === job && j.kind === "agg" && j.page !== PAGE_ID);
  if (!run) return null;
  return handle(run.key, typeof run.started_ms === "number" && run.started_ms > 0 ? run.started_ms : Date.now());
}

export async function pendingJobs(): Promise<PendingJob[]> {
  try {
    const list = await jobsApi.pending();
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

export async function claimJob(key: string): Promise<unknown> {
  try {
    return await jobsApi.claim(key);
  } catch (e) {
    throw toAggError(e);
  }
}

export async function ackJob(key: string): Promise<void> {
  if (!key) return;
  try {
    await jobsApi.ack(key);
  } catch {
    // forgetting an answer nobody waits for may fail quietly
  }
}

export async function abortJob(key: string | null | undefined): Promise<boolean> {
  if (!key) return false;
  try {
    return (await jobsApi.abort(key)) === true;
  } catch {
    return false;
  }
}

/** Aborts the key and its sub-jobs 0 … n − 1. */
export async function abortJobs(key: string, n: number): Promise<void> {
  const keys = [key, ...Array.from({ length: Math.max(0, n) }, (_, i) => subKey(key, i))];
  await Promise.all(keys.map((k) => abortJob(k)));
}

const PNG_PREFIX = "data:image/png;base64,";

/** The pictures of a result as data addresses. */
export function imagesOf(result: unknown): string[] {
  const data = (result as { data?: unknown } | null)?.data;
  if (!Array.isArray(data)) return [];
  return data
    .map((item) => (item as { b64_json?: unknown } | null)?.b64_json)
    .filter((b64): b64 is string => typeof b64 === "string" && b64 !== "")
    .map((b64) => (b64.startsWith("data:") ? b64 : PNG_PREFIX + b64));
}

/** Width and height from the header of a base-64 PNG data address; zeros for anything else. */
export function pngSize(dataUrl: string): { width: number; height: number } {
  const none = { width: 0, height: 0 };
  const comma = dataUrl.indexOf(",");
  if (!dataUrl.startsWith("data:") || comma < 0 || !dataUrl.slice(0, comma).includes(";base64")) return none;
  let bytes: string;
  try {
    // 24 header bytes are 32 base-64 characters.
    bytes = atob(dataUrl.slice(comma + 1, comma + 1 + 32));
  } catch {
    return none;
  }
  if (bytes.length < 24 || bytes.charCodeAt(0) !== 137 || bytes.slice(1, 4) !== "PNG") return none;
  const word = (at: number) =>
    ((bytes.charCodeAt(at) << 24) | (bytes.charCodeAt(at + 1) << 16) | (bytes.charCodeAt(at + 2) << 8) | bytes.charCodeAt(at + 3)) >>> 0;
  return { width: word(16), height: word(20) };
}
