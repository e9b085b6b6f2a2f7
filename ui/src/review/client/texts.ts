// What the exchange's codes read as: error texts, status texts and tones,
// peers and dates. Every text comes from the dictionary.
import type { FbError } from "../../core/native";
import { hasText, t } from "../../core/texts";
import type { InboxThread } from "./inbox";

const SERVICE_CODES = new Set([
  "fb_disabled",
  "not_found",
  "too_large",
  "bad_request",
  "rate_limited",
  "daily_limit",
  "server_error",
  "code_not_accepted",
  "requests_disabled",
  "name_required",
  "link_not_allowed",
  "not_receiver",
  "upload_incomplete",
  "size_mismatch",
  "already_downloaded",
  "expired",
  "link_expired",
  "not_sender",
  "not_pending",
  "already_committed",
  "version_withdrawn",
  "version_not_ready",
  "too_many_images",
  "idempotency_mismatch",
  "kind_mismatch",
  "not_expired",
  "link_not_expired",
  "frames_bad",
  "layout_too_large",
  "title_too_long",
  "peer_deleted",
]);

const LOCAL_CODES = new Set([
  "local:changed",
  "upload_mismatch",
  "folder:bad",
  "folder:readonly",
  "folder:moving",
  "prep:failed",
  "frames:bad",
  "layout_too_large",
  "preset:high_off",
  "reupload:no_source",
  "fb_off",
  "no_key",
  "key_store",
  "disk:io",
  "local:retry",
  "upload_target",
  "sha256",
  "answer:missing",
  "answer:bad_package",
  "answer:no_package",
]);

/** The dictionary key of an error code, or null when the code has none. */
export function errorKey(code: string): string | null {
  if (code.startsWith("net:")) return "fb.err.net";
  if (code.startsWith("shrink:")) return "fb.err.shrink_failed";
  if (code === "disk:low") return "fb.err.disk_low";
  if (SERVICE_CODES.has(code)) return `fb.err.${code}`;
  if (LOCAL_CODES.has(code)) return `fb.err.${code.replaceAll(":", "_")}`;
  return null;
}

const MB = 1024 * 1024;
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : null);

/** Megabytes with one decimal, whole from 100 MB up. */
export function megabytes(bytes: unknown): string | null {
  const b = num(bytes);
  if (b === null) return null;
  const mb = b / MB;
  return mb >= 100 ? String(Math.round(mb)) : (Math.round(mb * 10) / 10).toFixed(1);
}

/** "YYYY-MM-DD" as "DD.MM.YYYY"; anything else as it came. */
export function dayText(date: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  return m ? `${m[3]}.${m[2]}.${m[1]}` : date;
}

// The placeholder each ".n" variant needs.
const VARIANT_NEEDS: Readonly<Record<string, string>> = {
  too_large: "limit",
  rate_limited: "min",
  daily_limit: "perDay",
  disk_low: "need",
  too_many_images: "max",
  title_too_long: "max",
  link_expired: "until",
};

function placeholders(data: Record<string, unknown>): Record<string, string> {
  const out: Record<string, string> = {};
  const put = (name: string, v: string | null): void => {
    if (v !== null) out[name] = v;
  };
  put("limit", megabytes(data.limit_bytes));
  put("size", megabytes(data.size_bytes));
  const wait = num(data.retry_after);
  put("min", wait === null ? null : String(Math.max(1, Math.ceil(wait / 60))));
  put("perDay", num(data.per_day) === null ? null : String(data.per_day));
  put("need", megabytes(data.need_bytes));
  put("free", megabytes(data.free_bytes));
  const max = num(data.images_max) ?? num(data.max);
  put("max", max === null ? null : String(max));
  put("until", typeof data.until === "string" && data.until !== "" ? dayText(data.until) : null);
  return out;
}

/** The Russian text of a review failure. */
export function fbErrorText(err: FbError | null | undefined): string {
  if (!err) return "";
  const code = typeof err.code === "string" ? err.code : "";
  const key = errorKey(code);
  if (key) {
    const values = placeholders(err.data ?? {});
    const need = VARIANT_NEEDS[key.slice("fb.err.".length)];
    if (need && values[need] !== undefined && hasText(`${key}.n`)) return t(`${key}.n`, values);
    if (hasText(key)) return t(key, values);
  }
  // A refused key, whatever the service calls it; a 404 without a code of
  // the service is an address it lacks, not an unknown key.
  if (err.http === 401 || (err.http === 403 && (code === "http:403" || /key|auth|forbidden/i.test(code)))) return t("fb.err.key_bad");
  if (code === "http:404") return t("fb.err.http_404");
  if (typeof err.message === "string" && err.message.trim() !== "") return err.message;
  const http = /^http:(\d+)$/.exec(code);
  if (http) return t("fb.err.http", { code: http[1] });
  return t("fb.err.unknown_code");
}

export type FbStateName = "checking" | "on" | "soon" | "off" | "offline" | "error";

/** The exchange's state from the activation's answer (none: not answered yet). */
export function stateOf(activation: { ok: true } | { ok: false; err: FbError } | null): FbStateName {
  if (!activation) return "checking";
  if (activation.ok) return "on";
  const { code, http } = activation.err;
  if (code === "fb_disabled") return "soon";
  if (code === "fb_off") return "off";
  if (code.startsWith("net:") || code === "server_error" || (typeof http === "number" && http >= 500)) return "offline";
  return "error";
}

export type StatusGroup = "link" | "thread" | "version" | "answer" | "closed_reason" | "origin" | "source" | "preset";

export function statusText(group: StatusGroup, value: string): string {
  const key = `fb.st.${group}.${value}`;
  return hasText(key) ? t(key) : value;
}

export type Tone = "done" | "wait" | "work";

export function statusTone(group: StatusGroup, value: string, thread?: Pick<InboxThread, "direction" | "status"> | null): Tone {
  if (group === "version" && value === "answered") return "done";
  if (group === "answer" && value === "downloaded") return "done";
  if (group === "link" && (value === "allowed" || value === "preapproved")) return "done";
  if (group === "thread" && value === "closed") return "done";
  if (group === "link" && value === "pending") return "wait";
  if (
    group === "version" &&
    (value === "waiting" || value === "downloaded") &&
    thread?.direction === "in" &&
    thread.status === "open"
  )
    return "wait";
  return "work";
}

export function peerText(peer: InboxThread["peer"]): string {
  if (peer.deleted) return t("fb.peer_deleted");
  return peer.name !== "" ? peer.name : peer.code;
}

/** The user's side of a thread: the receiver for incoming ones, the sender for outgoing ones. */
export const mySide = (thread: Pick<InboxThread, "direction">): string => (thread.direction === "in" ? "receiver" : "sender");

export const turnText = (thread: Pick<InboxThread, "direction" | "waiting_on">): string =>
  t(thread.waiting_on === mySide(thread) ? "fb.turn.you" : "fb.turn.other");

/** Unix seconds at which a "YYYY-MM-DD" day ends in UTC+3, or null. */
export function dayEnd(date: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return null;
  return Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 23, 59, 59) / 1000 - 3 * 3600;
}

export const untilPassed = (date: string, serverNow: number): boolean => {
  const end = dayEnd(date);
  return end !== null && serverNow > end;
};

/** "DD.MM, HH:MM" in local time. */
export function eventTimeText(unixSeconds: number): string {
  const d = new Date(unixSeconds * 1000);
  const two = (n: number): string => String(n).padStart(2, "0");
  return `${two(d.getDate())}.${two(d.getMonth() + 1)}, ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** How long the server keeps works, from the profile's limits; empty when it does not say. */
export function termsText(me: unknown): string {
  const limits = typeof me === "object" && me !== null ? (me as Record<string, unknown>).limits : null;
  const l = typeof limits === "object" && limits !== null ? (limits as Record<string, unknown>) : {};
  const days = num(l.keep_days);
  const high = num(l.keep_days_high);
  if (days === null || days <= 0) return "";
  return high !== null && high > 0 && high !== days ? t("fb.terms.high", { days, high }) : t("fb.terms", { days });
}

/** The user's share code from the profile. */
export const codeOf = (me: unknown): string =>
  typeof me === "object" && me !== null && typeof (me as Record<string, unknown>).code === "string" ? ((me as Record<string, unknown>).code as string) : "";
