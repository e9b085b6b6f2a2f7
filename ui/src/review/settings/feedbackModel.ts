// The feedback settings' small rules: codes as the service takes them,
// the people a code change cuts off, how a link's state and date read, and
// the allowed people grouped by stream.
import { plural, t } from "../../core/texts";
import type { FbLink } from "../client/inbox";
import { dayText, untilPassed } from "../client/texts";

export const CODE_MAX = 12;
export const NAME_MAX = 60;
export const ALIAS_MAX = 40;
export const LABEL_MAX = 60;

const cut = (s: string, n: number): string => [...s].slice(0, n).join("");

/** A typed code trimmed, cut to 12 characters and upper-cased. */
export const codeOf = (typed: string): string => cut(typed.trim(), CODE_MAX).toUpperCase();

/** The incoming links a new code cuts off: pending, allowed, pre-approved or expired. */
export const rotateCount = (accept: readonly FbLink[]): number =>
  accept.filter((l) => ["pending", "allowed", "preapproved", "expired"].includes(l.status)).length;

export const expired = (l: FbLink, now: number): boolean => l.status === "expired" || (l.status === "allowed" && untilPassed(l.until, now));

const STATUS: Readonly<Record<string, string>> = {
  pending: "fb.set.st_pending",
  allowed: "fb.set.st_allowed",
  declined: "fb.set.st_declined",
  disabled: "fb.set.st_disabled",
  expired: "fb.set.st_expired",
};

/** A send-to link's state; an allowed link past its date reads as ended. */
export function sendStatusText(l: FbLink, now: number): string {
  const key = expired(l, now) ? STATUS.expired! : STATUS[l.status];
  return key ? t(key) : l.status;
}

export function sendDateText(l: FbLink, now: number): string {
  if (!l.until) return "";
  return expired(l, now) ? t("fb.set.expired", { date: dayText(l.until) }) : t("fb.set.until", { date: dayText(l.until) });
}

/** What a link in the allowed list shows of its date. */
export function allowedDateText(l: FbLink, now: number): string {
  if (l.status === "preapproved") return t("fb.set.a_pre");
  if (!l.until) return t("fb.set.a_none");
  return expired(l, now) ? t("fb.set.a_ended", { date: dayText(l.until) }) : t("fb.set.a_until", { date: dayText(l.until) });
}

export interface AllowedGroup {
  label: string;
  links: FbLink[];
}

/** Allowed and pre-approved people by stream ("Без потока" last), the expired ones in a group of their own; the search matches name, code or stream. */
export function allowedGroups(accept: readonly FbLink[], search: string, now: number): AllowedGroup[] {
  const q = search.trim().toLocaleLowerCase();
  const hit = (l: FbLink) => q === "" || [l.name, l.code, l.label].some((x) => x.toLocaleLowerCase().includes(q));
  const shown = accept.filter((l) => ["allowed", "preapproved", "expired"].includes(l.status) && hit(l));
  const groups = new Map<string, FbLink[]>();
  const ended: FbLink[] = [];
  for (const l of shown) {
    if (expired(l, now)) ended.push(l);
    else groups.set(l.label, [...(groups.get(l.label) ?? []), l]);
  }
  const named = [...groups.entries()].filter(([k]) => k !== "").sort(([a], [b]) => a.localeCompare(b));
  const out: AllowedGroup[] = named.map(([label, links]) => ({ label, links }));
  if (groups.has("")) out.push({ label: t("fb.set.no_label"), links: groups.get("")! });
  if (ended.length) out.push({ label: t("fb.set.st_expired"), links: ended });
  return out;
}

/** Stream labels the user gave, the most recent first, each once. */
export function knownLabels(accept: readonly FbLink[]): string[] {
  const sorted = [...accept].filter((l) => l.label !== "").sort((a, b) => (b.created_at ?? 0) - (a.created_at ?? 0));
  return [...new Set(sorted.map((l) => l.label))];
}

/** The latest end date used for a label, when it has not passed. */
export function labelUntil(accept: readonly FbLink[], label: string, now: number): string | null {
  const dates = accept.filter((l) => l.label === label && /^\d{4}-\d{2}-\d{2}$/.test(l.until)).map((l) => l.until).sort();
  const last = dates.at(-1);
  return last && !untilPassed(last, now) ? last : null;
}

export const filesText = (n: number): string => plural(n, t("fb.set.files_one", { n }), t("fb.set.files_few", { n }), t("fb.set.files_many", { n }));
