// What the run section of a model node shows before anything runs: why the
// run is blocked, the balance after the price, and the history's pages.
import { translate } from "../../core/texts";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import type { NodeCatalogue } from "./catalogue";
import { inputOrder, referenceInputs, type Index } from "./inputs";
import { audioSource, isTextKind, modelOf, resultsOf, type GenResult } from "./node";

export interface RunEnv {
  /** False for a local model that is not installed. */
  installed(providerId: string): boolean;
  /** The chosen variant works only from a reference picture. */
  needsReference(providerId: string, opts: unknown): boolean;
  /** Price of one run in QNT; null when not known. */
  price: number | null;
  /** Balance in QNT; null when not known. */
  balance: number | null;
}

const RUNNING = (status: unknown): boolean => typeof status === "string" && status !== "completed" && status !== "failed";

/** Why the node cannot run now, or null when it can. */
export function runBlock(node: CanvasItem, index: Index, cat: NodeCatalogue, env: RunEnv): string | null {
  const id = text(node.provider);
  if (!id) return translate("cv.node.run.no_model");
  const model = modelOf(node, cat);
  if (!model) return translate("cv.node.run.unavailable");
  if (!env.installed(id)) return translate("cv.node.run.not_installed");
  const inputs = inputOrder(node, index).map((i) => index.get(i)!);
  if (model.takes === "audio" && !inputs.some((i) => audioSource(i, cat))) return translate("cv.node.run.need_record");
  if (model.api === "aud" && model.takes !== "audio" && !inputs.some(isTextKind)) return translate("cv.node.run.need_text");
  if (env.needsReference(id, node.opts) && referenceInputs(node, index, cat).length === 0) return translate("cv.node.run.needs_ref");
  const job = node.job as { status?: unknown } | undefined;
  if (model.api === "vid" && job && RUNNING(job.status)) return translate("cv.node.run.job_running");
  if (env.price !== null && env.balance !== null && env.price > env.balance) return translate("agg.err.credits");
  return null;
}

/** The balance once the price is paid, never below 0; null unless both are known. */
export const balanceAfter = (balance: number | null, price: number | null): number | null => (balance === null || price === null ? null : Math.max(0, balance - price));

export const HISTORY_PAGE = 9;

/** One page of the history, newest first, with each result's index in the stored list. */
export function historyPage(node: CanvasItem, page: number): { rows: { r: GenResult; at: number }[]; page: number; pages: number } {
  const all = resultsOf(node);
  const pages = Math.max(1, Math.ceil(all.length / HISTORY_PAGE));
  const p = Math.min(Math.max(0, page), pages - 1);
  const rows = all
    .map((r, at) => ({ r, at }))
    .reverse()
    .slice(p * HISTORY_PAGE, (p + 1) * HISTORY_PAGE);
  return { rows, page: p, pages };
}
