// Failures of paid AI requests: every one becomes a service error with a
// code, and a classified failure tells the caller what to say and offer.
// The service's moderation hold is kept as one notice that the frame shows.
import { messageOf } from "../core/native/errors";
import { t } from "../core/texts";
import { tellAll } from "./listeners";

export class AggError extends Error {
  readonly code: number;
  readonly retryAfterSeconds: number;

  constructor(code: number, message: string, retryAfterSeconds = 0) {
    super(message.trim() === "" ? t("agg.err.failed") : message);
    this.name = "AggError";
    this.code = Number.isFinite(code) ? code : 0;
    this.retryAfterSeconds = Number.isFinite(retryAfterSeconds) && retryAfterSeconds > 0 ? retryAfterSeconds : 0;
  }
}

type Coded = { code: number; message?: unknown; retry_after_seconds?: unknown; retryAfterSeconds?: unknown };
const isCoded = (v: unknown): v is Coded =>
  typeof v === "object" && v !== null && typeof (v as { code?: unknown }).code === "number";

function fromCoded(v: Coded): AggError {
  const wait = typeof v.retry_after_seconds === "number" ? v.retry_after_seconds : v.retryAfterSeconds;
  return new AggError(v.code, typeof v.message === "string" ? v.message : "", typeof wait === "number" ? wait : 0);
}

function jsonObject(text: string): unknown {
  const bare = text.trim();
  if (!bare.startsWith("{")) return null;
  try {
    return JSON.parse(bare) as unknown;
  } catch {
    return null;
  }
}

/** Any failure as a service error: a coded object or its JSON text keeps its code; the rest is code 0. */
export function toAggError(error: unknown): AggError {
  if (error instanceof AggError) return error;
  if (isCoded(error)) return fromCoded(error);
  const text = messageOf(error);
  const parsed = jsonObject(text);
  if (isCoded(parsed)) return fromCoded(parsed);
  return new AggError(0, text);
}

export const CANCELLED = "Запрос отменён";
export const isCancelled = (error: unknown): boolean => messageOf(error).includes(CANCELLED);

export type FailureKind =
  | "rkn"
  | "legal"
  | "credits"
  | "expired"
  | "rate"
  | "size"
  | "context"
  | "charged"
  | "duplicate"
  | "bug"
  | "server"
  | "other";

export interface Classified {
  code: number;
  text: string;
  kind: FailureKind;
  retry: boolean;
  retryAfterSeconds?: number;
}

// The moderation notice: one for the page, with listeners.
export interface ModerationNotice {
  text: string;
  at: number;
}

let notice: ModerationNotice | null = null;
const noticeListeners = new Set<(n: ModerationNotice | null) => void>();

const tellNotice = (): void => tellAll(noticeListeners, notice);

export function noticeSet(text: string): void {
  if (notice && notice.text === text) return;
  notice = { text, at: Date.now() };
  tellNotice();
}

export function noticeClear(): void {
  if (notice === null) return;
  notice = null;
  tellNotice();
}

export const noticeCurrent = (): ModerationNotice | null => notice;

export function noticeSubscribe(listener: (n: ModerationNotice | null) => void): () => void {
  noticeListeners.add(listener);
  return () => noticeListeners.delete(listener);
}

/** The notice's text as shown: the service's words, or the general one while it has named none. */
export const noticeText = (n: ModerationNotice): string => n.text || t("agg.rkn.empty");

const RKN = "rkn_pending:";
const HOURLY = /^hourly_limit_reached:(\d+):([A-Za-z]+)/;
const CONTEXT = /context_too_large|context length|too many tokens/i;

function waitPhrase(seconds: number): string {
  if (seconds <= 0) return t("agg.wait.later");
  if (seconds < 60) return t("agg.wait.sec", { v0: seconds });
  return t("agg.wait.min", { v0: Math.max(1, Math.round(seconds / 60)) });
}

function rateText(message: string, seconds: number): string {
  const wait = waitPhrase(seconds);
  const hourly = HOURLY.exec(message);
  if (!hourly) return t("agg.err.rate", { v0: wait });
  const n = Number(hourly[1]);
  const per = n > 0 ? t("agg.hourly.per", { v0: n }) : "";
  const kind = hourly[2] === "video" ? "video" : hourly[2] === "image" ? "image" : "other";
  return t(`agg.hourly.${kind}`, { v0: per, v1: wait });
}

const looksJson = (text: string): boolean => jsonObject(text) !== null || /^\s*\[/.test(text);

/** The service's own words of a 502: a plain message, or the `message` or `error` of a JSON one. */
function badGatewayText(message: string): string {
  const parsed = jsonObject(message);
  if (parsed === null) return looksJson(message) ? "" : message.trim();
  if (typeof parsed !== "object") return "";
  const r = parsed as Record<string, unknown>;
  for (const field of [r.message, r.error]) {
    if (typeof field === "string" && field.trim() !== "" && !looksJson(field)) return field.trim();
  }
  return "";
}

/** What a failure means for the user: the first rule that applies. */
export function classify(error: unknown, { media = false }: { media?: boolean } = {}): Classified {
  const e = toAggError(error);
  const message = e.message;
  const plain = (text: string, kind: FailureKind): Classified => ({ code: e.code, text, kind, retry: false });
  const marker = message.indexOf(RKN);
  if (marker >= 0) {
    noticeSet(message.slice(marker + RKN.length).replace(/["'«»{}\s]+$/u, "").trimStart());
    return { code: 451, text: "", kind: "rkn", retry: false };
  }
  if (e.code === 451 || message === "legal:offer") return plain(t("legal.offer.needed"), "legal");
  if (e.code === 402) return plain(t("agg.err.credits"), "credits");
  if (e.code === 410 && message.includes("gen:expired")) return plain(t("agg.err.expired"), "expired");
  if (e.code === 429) {
    const s = Math.max(0, e.retryAfterSeconds);
    return { code: e.code, text: rateText(message, s), kind: "rate", retry: false, retryAfterSeconds: s };
  }
  if (e.code === 413 && media) return plain(t("agg.err.size"), "size");
  if (e.code === 413 || CONTEXT.test(message)) return plain(t("agg.err.context"), "context");
  if (e.code === 409) {
    const lower = message.toLowerCase();
    return lower.includes("already_charged") || lower.includes("already charged")
      ? plain(t("agg.err.charged"), "charged")
      : plain("", "duplicate");
  }
  if (e.code === 400) return plain(t("agg.err.settings"), "bug");
  if (e.code >= 500 || e.code === 0) {
    const own = e.code === 502 ? badGatewayText(message) : "";
    return { code: e.code, text: own || t("agg.err.server"), kind: "server", retry: true };
  }
  return plain(t("agg.err.settings"), "other");
}
