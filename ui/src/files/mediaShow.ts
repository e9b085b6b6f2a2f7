// How a media row draws its file: the state of its copy, and the retries of
// a picture that fails to show (its first failure goes to the action log).
import { logAction } from "../core/actionlog";
import type { Rec } from "../core/model/types";
import type { CopyState } from "./copyQueue";

export const SHOW_RETRY_MS = [1500, 5000, 15000, 60000] as const;

export type RowState =
  | { kind: "copying"; ratio: number }
  | { kind: "missing" }
  | { kind: "copy-failed" }
  | null;

export function rowState(row: Rec, copy: CopyState | undefined, queued: boolean): RowState {
  if (queued || (copy && copy.error === null)) return { kind: "copying", ratio: copy?.ratio ?? 0 };
  const err = row.copyErr;
  if (err === "missing") return { kind: "missing" };
  if (typeof err === "string" && err !== "") return { kind: "copy-failed" };
  return null;
}

/** The address of the n-th retry: the "r" query parameter set to n. */
export function retryUrl(url: string, n: number): string {
  if (n <= 0) return url;
  const hash = url.indexOf("#");
  const base = hash < 0 ? url : url.slice(0, hash);
  const tail = hash < 0 ? "" : url.slice(hash);
  const cleaned = base.replace(/([?&])r=\d+(&|$)/, (_m, lead: string, end: string) => (end === "&" ? lead : "")).replace(/[?&]$/, "");
  return `${cleaned}${cleaned.includes("?") ? "&" : "?"}r=${n}${tail}`;
}

/** The wait before the retry after `failures` failures; null when there are no more. */
export const retryDelay = (failures: number): number | null => SHOW_RETRY_MS[failures - 1] ?? null;

export type ShowStage = "E_RESOLVE" | "E_DECODE" | "E_LOAD";
const logged = new Set<string>();

/** The first failure of a source writes "media.show_fail"; later ones do not. */
export function noteShowFail(source: string, stage: ShowStage, lib: boolean): boolean {
  if (logged.has(source)) return false;
  logged.add(source);
  logAction(undefined, "warn", "media.show_fail", { stage, lib }, false);
  return true;
}
