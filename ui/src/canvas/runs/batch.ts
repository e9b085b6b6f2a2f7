// A run pressed on one of several selected nodes: the selected model and
// upscale nodes priced together against the balance, then run in waves so
// that a node starts only after the batch nodes it reads from.
import { batchOf, batchWaves, budgetCheck, fmtQnt } from "../../assistant";
import { t } from "../../core/texts";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { indexOf, referenceInputs } from "../nodes/inputs";
import { inputsOf, isMuted, isNode, kindOf, resultsOf } from "../nodes/node";
import { registry } from "./registry";
import { runNode, type RunEnv } from "./runNode";

export interface BatchEnv extends RunEnv {
  price(node: CanvasItem, refs: number): Promise<{ tokens: number; known: boolean }>;
  balance(): Promise<number | null>;
}

const asGraph = (items: readonly CanvasItem[]) =>
  items.filter(isNode).map((n) => ({ id: n.id, kind: kindOf(n), disabled: isMuted(n), provider: text(n.provider), inputs: inputsOf(n) }));

const VIDEO_RUNNING = (job: unknown): boolean => {
  const status = (job as { status?: unknown } | null | undefined)?.status;
  return typeof status === "string" && status !== "completed" && status !== "failed";
};

/** Runs N and the other selected nodes; a batch of one is an ordinary run. */
export async function runBatch(env: BatchEnv, id: string, selected: readonly string[]): Promise<void> {
  const { board, client, cat } = env;
  const items = board.items();
  const graph = asGraph(items);
  const ids = selected.includes(id) ? batchOf(graph, selected, id, (n) => (env.reg ?? registry).running(n)) : [id];
  if (ids.length <= 1) return runNode(env, id);
  const index = indexOf(items);
  const prices = await Promise.all(ids.map((n) => env.price(index.get(n)!, referenceInputs(index.get(n)!, index, cat).length)));
  const check = budgetCheck(prices, await env.balance());
  if (!check.ok) {
    client.say(t("gen.batch.short", { v0: fmtQnt(check.short), v1: ids.length }));
    return;
  }
  client.say(
    check.unknown > 0
      ? t("gen.batch.started_some", { v0: ids.length, v1: fmtQnt(check.total), v2: check.unknown })
      : t("gen.batch.started", { v0: ids.length, v1: fmtQnt(check.total) }),
  );
  const before = new Map(ids.map((n) => [n, resultsOf(index.get(n)!).length]));
  // The total was checked against the balance; the nodes do not check again one by one.
  const checked: RunEnv = { ...env, price: undefined, balance: undefined };
  for (const wave of batchWaves(graph, ids)) await Promise.all(wave.map((n) => runNode(checked, n)));
  const after = indexOf(board.items());
  let done = 0;
  let video = 0;
  for (const n of ids) {
    const node = after.get(n);
    if (node && resultsOf(node).length > (before.get(n) ?? 0)) done += 1;
    else if (node && VIDEO_RUNNING(node.job)) video += 1;
  }
  const failed = ids.length - done - video;
  const end = t("gen.batch.done", { v0: done, v1: failed });
  client.say(video > 0 ? `${end} ${t("gen.batch.video_going", { v0: video })}` : end, failed === 0);
}
