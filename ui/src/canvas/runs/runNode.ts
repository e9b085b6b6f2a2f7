// The run of one picture node: the upstream chain first, then the prompt
// and references, the calls of the generation client, and the results kept
// in the project's media library and in the node's history. A run holds a
// token of the page's run registry; once the node's token moves on (a stop,
// a newer run) the run's answers are still kept in the library, since they
// may have been paid for, but nothing more lands on the node.
import { budgetCheck, fmtQnt } from "../../assistant";
import { t } from "../../core/texts";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { indexOf, inputOrder, modelLabel, referenceInputs, referenceLimit, sentReferences, tagStyle, type Index } from "../nodes/inputs";
import { imageSource, isMuted, isNode, kindOf, mergeResults, modelOf, resultsOf, takesAudio, type GenResult } from "../nodes/node";
import { callCounts, askedCount } from "./calls";
import { composePrompt, upstreamChain } from "./chain";
import { runEnhance } from "./enhance";
import { upscaleNode } from "./upscale";
import { startVideoJob } from "./video";
import { runAudioJob } from "./audio";
import type { Attempt, GenAnswer, GenCall, RunBoard, RunEnv } from "./deps";
import { readReference } from "./references";
import { registry } from "./registry";
import { isRepeat, resultSignature } from "./signature";
import { runState } from "./state";
import { retries } from "./retries";

export type { RunEnv } from "./deps";

export const BOX = { w: 1024, h: 1024 } as const;

class Cancelled extends Error {}
class Stopped extends Error {}

const nodeAt = (board: RunBoard, id: string): CanvasItem | null => board.items().find((i) => i.id === id && isNode(i)) ?? null;

/** A run's own token still holds and its node is still on the board. */
function check(env: RunEnv, id: string, token: number): CanvasItem {
  const reg = env.reg ?? registry;
  if (reg.stale(id, token)) throw new Cancelled();
  const node = nodeAt(env.board, id);
  if (!node) throw new Stopped();
  return node;
}

/** Runs node N; resolves when the run ended, whatever its outcome. `auto` marks a scheduled retry. */
export async function runNode(env: RunEnv, id: string, auto = false): Promise<void> {
  const reg = env.reg ?? registry;
  const node = nodeAt(env.board, id);
  if (!node || env.board.readOnly() || isMuted(node) || reg.running(id)) return;
  const upscale = kindOf(node) === "upscale";
  if (!upscale && !env.client.provider(text(node.provider))) return;
  const token = reg.begin(id);
  retries.begin(id, auto);
  runState.clear(id);
  try {
    await env.client.frame();
    check(env, id, token);
    if (!upscale && !(await paidGate(env, node))) return;
    check(env, id, token);
    const produced = await runUpstream(env, id, token);
    if (upscale) await upscaleNode(env, id, token);
    else await runPictures(env, id, token, produced);
  } catch (e) {
    if (!(e instanceof Cancelled) && !(e instanceof Stopped)) runState.error(id, e instanceof Error ? e.message : String(e));
  } finally {
    reg.end(id, token);
  }
}

const PAID_APIS = new Set(["agg", "vid", "aud"]);

/** Before a paid node spends anything: the offer accepted and the price within the balance. */
async function paidGate(env: RunEnv, node: CanvasItem): Promise<boolean> {
  const { client, board, cat } = env;
  const provider = client.provider(text(node.provider));
  if (!provider || !PAID_APIS.has(provider.api)) return true;
  try {
    await client.consent();
  } catch (e) {
    failed(env, node.id, e, true);
    return false;
  }
  if (!env.price || !env.balance) return true;
  const refs = referenceInputs(node, indexOf(board.items()), cat).length;
  const [price, balance] = await Promise.all([env.price(node, refs), env.balance()]);
  const check = budgetCheck([price], balance);
  if (check.ok) return true;
  runState.error(node.id, t("gen.short_one", { v0: fmtQnt(check.short) }));
  runState.credits(node.id);
  return false;
}

/** Brings the chain up to date; the texts its enhancers gave in this run. */
async function runUpstream(env: RunEnv, id: string, token: number): Promise<Map<string, string>> {
  const reg = env.reg ?? registry;
  const chain = upstreamChain(indexOf(env.board.items()), id);
  const produced = new Map<string, string>();
  reg.queue(chain, id);
  try {
    for (const up of chain) {
      reg.unqueue(up);
      const item = nodeAt(env.board, up);
      if (item && kindOf(item) === "enhance") {
        const given = await runEnhance(env.board, env.client, up);
        if (given !== null) produced.set(up, given);
      } else if (item) await runNode(env, up);
      check(env, id, token);
    }
  } finally {
    reg.unqueueOn(id);
  }
  return produced;
}

interface Prepared {
  prompt: string;
  refs: string[];
}

async function prepare(env: RunEnv, node: CanvasItem, index: Index, produced: ReadonlyMap<string, string>): Promise<Prepared | null> {
  const { cat, client, board } = env;
  const prompt = composePrompt(node, index, produced);
  if (prompt === "" && !takesAudio(node, cat)) {
    runState.error(node.id, t("cv.empty_prompt"));
    return null;
  }
  const all = referenceInputs(node, index, cat);
  const sent = sentReferences(node, index, cat);
  const failed: string[] = [];
  const refs: string[] = [];
  const read: number[] = [];
  for (const refId of sent) {
    const item = index.get(refId)!;
    const src = imageSource(item, cat);
    try {
      refs.push(await readReference(item, src ?? "", board.items(), client.reader));
      read.push(all.indexOf(refId) + 1);
    } catch {
      failed.push(text(item.name) || refId);
    }
  }
  const names = node.refNames && typeof node.refNames === "object" ? (node.refNames as Record<string, string>) : {};
  const elementNodes = inputOrder(node, index)
    .map((i) => index.get(i)!)
    .filter((i) => isNode(i) && kindOf(i) === "elements");
  const elements = client.elements(elementNodes);
  const ask = { text: prompt, style: tagStyle(node, cat), refNames: all.map((r) => names[r]), sentRefs: read, elements, max: referenceLimit(node, cat) };
  let route = client.route(ask);
  const drop = new Set<string>();
  for (const el of route.going) {
    try {
      refs.push(await client.reader.file(client.elementSrc(el.mediaId)));
    } catch {
      drop.add(el.key);
      failed.push(`@${el.name}`);
    }
  }
  if (drop.size) route = client.route({ ...ask, drop });
  const routeError = client.routeMessage(route, modelLabel(node, cat, ""), referenceLimit(node, cat));
  if (routeError) {
    runState.error(node.id, routeError);
    return null;
  }
  if (failed.length) client.say(t("cv.ref_read_failed", { v0: failed.join(", ") }));
  return { prompt: route.text, refs };
}

interface Outcome {
  asked: number;
  kept: GenResult[];
  lateKept: number;
  saveErrors: string[];
  failures: string[];
  charged: number;
  tokens: number | null;
  repeat: boolean;
  keys: string[];
}

async function runPictures(env: RunEnv, id: string, token: number, produced: ReadonlyMap<string, string>): Promise<void> {
  const { client, board, cat } = env;
  const node = check(env, id, token);
  const provider = client.provider(text(node.provider))!;
  const model = modelOf(node, cat);
  if (!board.projectId) {
    runState.error(id, t("cv.no_project"));
    client.say(t("cv.no_project"));
    return;
  }
  const prepared = await prepare(env, node, indexOf(board.items()), produced);
  if (!prepared) return;
  check(env, id, token);
  if (model?.api === "aud") {
    const kind = client.audioKind(provider.id);
    if (!kind) return runState.error(id, t("cv.node.run.unavailable"));
    return runAudioJob(board, client, cat, node, kind, prepared.prompt, (e) => failed(env, id, e, true));
  }
  if (model?.api === "vid") {
    const family = client.videoFamily(provider.id);
    if (!family) return runState.error(id, t("cv.node.run.unavailable"));
    // The client already tries a video start three times under one key.
    return startVideoJob(board, client, node, family, prepared.prompt, prepared.refs, (e) => failed(env, id, e, true, false));
  }
  const opts = node.opts && typeof node.opts === "object" ? (node.opts as Record<string, unknown>) : {};
  const job = `gen:${id}`;
  const paid = provider.api === "agg";
  let attempt: Attempt | null = null;
  if (paid) {
    attempt = client.attempt(text(node.attemptKey) || null);
    board.patch(id, { attemptKey: attempt.key });
  }
  const counts = callCounts(provider, opts);
  const out: Outcome = { asked: askedCount(opts), kept: [], lateKept: 0, saveErrors: [], failures: [], charged: 0, tokens: null, repeat: false, keys: [] };
  const local = provider.kind === "local";
  if (local) client.localBegin();
  let firstError: unknown = null;
  try {
    for (const [i, count] of counts.entries()) {
      if ((env.reg ?? registry).stale(id, token)) break;
      const call: GenCall = {
        providerId: provider.id,
        task: prepared.refs.length ? "reference" : "generate",
        prompt: prepared.prompt,
        box: { ...BOX },
        refs: prepared.refs,
        opts: { ...opts, count },
        job: counts.length > 1 ? `${job}#${i}` : job,
        seed: -1,
        count,
        attempt,
        onRetry: (nextSec) => {
          client.lost(id, nextSec);
          runState.note(id, t("gen.retrying_lost", { v0: nextSec }));
        },
      };
      const started = client.now();
      let answer: GenAnswer;
      try {
        answer = await client.generate(call);
      } catch (e) {
        if (counts.length === 1) throw e;
        firstError ??= e;
        out.failures.push(client.classify(e).text || (e instanceof Error ? e.message : String(e)));
        continue;
      }
      const ms = client.now() - started;
      if (i === 0) client.addTime(client.timeKey(provider.id, opts), ms);
      await keepAnswer(env, id, token, provider.label, answer, ms, out);
    }
  } catch (e) {
    firstError = e;
  } finally {
    if (local) client.localEnd();
    await Promise.all(out.keys.map((k) => client.ack(k)));
  }
  finish(env, id, token, out, firstError, paid);
}

async function keepAnswer(env: RunEnv, id: string, token: number, label: string, answer: GenAnswer, ms: number, out: Outcome): Promise<void> {
  const { client, board } = env;
  const batch: GenResult[] = [];
  for (const [i, url] of answer.urls.entries()) {
    const key = answer.keys[i] ?? answer.keys[0] ?? "";
    try {
      const kept = await client.keep(url, key, label, board.projectId!);
      const sig = resultSignature(url);
      const now = nodeAt(board, id);
      if (now && isRepeat(sig, [...resultsOf(now), ...out.kept, ...batch])) out.repeat = true;
      // No `job` here: the history takes a result's job key as its identity, and the node's key is the same for every run.
      const r: GenResult = { id: client.newId(), src: kept.ref, sig, key, path: kept.path, v: kept.v, w: answer.width, h: answer.height, at: new Date(client.now()).toISOString(), ms };
      if (!url.startsWith("data:")) r.url = url;
      batch.push(r);
    } catch (e) {
      out.saveErrors.push(e instanceof Error ? e.message : String(e));
    }
  }
  // A key is let go only after its pictures were kept (or could not be).
  out.keys.push(...answer.keys);
  out.charged += answer.charged ?? 0;
  if (typeof answer.tokens === "number") out.tokens = (out.tokens ?? 0) + answer.tokens;
  if (answer.failed) out.failures.push(answer.failed.why);
  const reg = env.reg ?? registry;
  const node = nodeAt(board, id);
  if (reg.stale(id, token) || !node) {
    out.lateKept += batch.length;
    return;
  }
  const merged = mergeResults(node, batch);
  if (merged) board.patch(id, merged);
  out.kept.push(...batch);
}

function finish(env: RunEnv, id: string, token: number, out: Outcome, error: unknown, paid: boolean): void {
  const { client, board } = env;
  const reg = env.reg ?? registry;
  const got = out.kept.length;
  const gone = !nodeAt(board, id);
  if (got + out.lateKept > 0 && !gone) board.patch(id, { attemptKey: null });
  if (got > 0) retries.clear(id);
  if (out.saveErrors.length) client.say(t("cv.pic_save_failed_c") + out.saveErrors.join("; "));
  if (reg.stale(id, token)) {
    client.say(t("gen.cancelled_n", { v0: got }) + (out.lateKept ? ` ${t("gen.saved_to_library", { v0: out.lateKept })}` : ""));
    return;
  }
  if (gone) return;
  if (got === 0 && error !== null) return failed(env, id, error, paid);
  const partial = out.failures.length ? t("gen.partial_done", { v0: got, v1: out.asked, v2: out.failures[0] }) : "";
  if (!partial && got < out.asked && got > 0) client.say(t("gen.short_of_memory", { v0: out.asked, v1: got }));
  const spent = out.tokens ?? (out.charged > 0 ? out.charged : 0);
  if (spent > 0) {
    const parts = [t("credits.spent", { v0: fmtQnt(spent) }), out.repeat ? t("gen.same_again") : "", partial].filter((s) => s !== "");
    client.say(parts.join(" "), !partial);
  } else if (out.repeat) client.say([t("gen.same_again"), partial].filter((s) => s !== "").join(" "));
  else if (partial) client.say(partial);
}

function failed(env: RunEnv, id: string, error: unknown, paid: boolean, retry = true): void {
  const { client, board } = env;
  const message = error instanceof Error ? error.message : String(error);
  if (!paid) return runState.error(id, message);
  const c = client.classify(error);
  // A refusal is final; a key the service may still hold stays for the next run.
  if (typeof c.code === "number" && c.code >= 400 && c.code < 500) board.patch(id, { attemptKey: null });
  if (c.kind === "duplicate" || c.kind === "rkn") return;
  if (c.kind === "bug" || c.kind === "other") client.warnConsole(`[agg] отказ: ${message}`);
  if (c.kind === "credits") runState.credits(id);
  runState.error(id, c.text || message);
  if (retry && c.retry) retries.schedule(id, () => void runNode(env, id, true));
}
