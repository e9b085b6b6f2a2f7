// The AI edit run: the target and its chosen references go to the cloud
// picture model with the instruction; the answer is kept in the media
// library first and then placed beside the target as one undo step.
import { fmtQnt, writeNeuro, type EditParams } from "../../assistant";
import { t } from "../../core/texts";
import { observable } from "../../core/store/observable";
import { genfillInForce, masksOf } from "../masks/records";
import { regionProblem } from "../masks/region";
import { itemBounds } from "../model/tree";
import type { CanvasItem } from "../model/types";
import type { RunClient } from "../runs/deps";
import { drawScale, readReference } from "../runs/references";
import { withOutline } from "./outline";
import { editPrompt } from "./prompt";
import { editResult, placeResult } from "./result";
import { readEditRefs, refStates } from "./target";

export interface EditBoard {
  items(): readonly CanvasItem[];
  /** Replaces the board's items as one undo step. */
  commit(items: CanvasItem[]): boolean;
  projectId: string | null;
}

export interface EditRequest {
  targetId: string;
  providerId: string;
  /** The family the edit is timed under. */
  family: string;
  params: EditParams;
  prompt: string;
  refLimit: number;
}

/** Draws the fill outline onto the picture sent; the page's own unless a test gives one. */
export type OutlineDraw = (png: string, picture: CanvasItem, box: { x: number; y: number; w: number; h: number }) => Promise<string>;

/** Targets being edited and the last failure of each. */
export const editStates = observable<{ busy: Readonly<Record<string, true>>; error: Readonly<Record<string, string>> }>({ busy: {}, error: {} });

const jobOf = (targetId: string): string => `gen:neuro:${targetId}`;

function setBusy(id: string, on: boolean): void {
  const { busy } = editStates.getState();
  const next = { ...busy };
  if (on) next[id] = true;
  else delete next[id];
  editStates.setState({ busy: next });
}

function setError(id: string, message: string | null): void {
  const next = { ...editStates.getState().error };
  if (message) next[id] = message;
  else delete next[id];
  editStates.setState({ error: next });
}

/** A failure whose text is shown as it is. */
class Refusal extends Error {}

const fillRegion = (item: CanvasItem): boolean => item.type === "img" && masksOf(item).some(genfillInForce);

async function readTarget(target: CanvasItem, items: readonly CanvasItem[], client: RunClient): Promise<string> {
  if (target.type === "img") return readReference(target, String(target.src), items, client.reader);
  return client.reader.draw(target, items, drawScale(target));
}

export async function runEdit(board: EditBoard, client: RunClient, req: EditRequest, outline: OutlineDraw = withOutline): Promise<void> {
  const id = req.targetId;
  if (editStates.getState().busy[id]) return;
  setError(id, null);
  setBusy(id, true);
  const t0 = client.now();
  try {
    await editSteps(board, client, req, t0, outline);
  } catch (e) {
    setError(id, failureText(client, e));
  } finally {
    setBusy(id, false);
  }
}

async function editSteps(board: EditBoard, client: RunClient, req: EditRequest, t0: number, outline: OutlineDraw): Promise<void> {
  const id = req.targetId;
  const items = board.items();
  const target = items.find((i) => i.id === id);
  if (!target) throw new Refusal(t("cv.layer_gone_mid"));
  if (!board.projectId) throw new Refusal(t("cv.no_project"));
  const attempt = client.attempt(null);
  const bounds = itemBounds(target, items);
  const fill = fillRegion(target);
  if (fill) {
    const why = regionProblem(target, bounds);
    if (why) throw new Refusal(why);
  }
  const read = await readTarget(target, items, client);
  const targetPng = fill ? await outline(read, target, bounds) : read;
  const listed = readEditRefs(target.neuroRefs);
  const states = refStates(listed, target, items, req.refLimit);
  if (states.includes("gone")) throw new Refusal(t("neuro.refs.gone_block"));
  const going = listed.filter((_, i) => states[i] === "going");
  const refPngs = await Promise.all(
    going.map((r) => {
      const item = items.find((i) => i.id === r.itemId)!;
      return readReference(item, String(item.src), items, client.reader);
    }),
  );
  const { params } = req;
  const answer = await client.generate({
    providerId: req.providerId,
    task: "reference",
    prompt: editPrompt(req.prompt, going.map((r) => r.name), fill),
    box: { w: Math.round(bounds.w), h: Math.round(bounds.h) },
    refs: [targetPng, ...refPngs],
    opts: { variant: params.variant, shape: params.shape, size: params.size, ...(params.quality ? { quality: params.quality } : {}) },
    job: jobOf(id),
    seed: -1,
    count: 1,
    attempt,
    onRetry: () => undefined,
  });
  const url = answer.urls[0];
  if (!url) throw new Refusal(t("gen.empty_reply"));
  const kept = await client.keep(url, answer.keys[0] ?? attempt.key, params.variant, board.projectId).catch(() => {
    throw new Refusal(t("cv.pic_save_failed_lc"));
  });
  const now = board.items();
  const live = now.find((i) => i.id === id);
  if (!live) throw new Refusal(`${t("cv.layer_gone_mid")} ${t("gen.saved_to_library", { v0: 1 })}`);
  const neuro = writeNeuro(req.prompt, params.quality);
  const size = answer.width > 0 && answer.height > 0 ? { w: answer.width, h: answer.height } : shapeRatio(params.shape);
  const result = editResult({
    target: live,
    bounds: itemBounds(live, now),
    size,
    src: kept.ref,
    fill,
    neuro,
    refs: listed,
    suffix: fill ? t("cv.neuro.suffix_fill") : t("cv.neuro.suffix"),
    newId: client.newId,
  });
  const withMemo = now.map((i) => (i.id === id ? { ...i, neuro } : i));
  // A board that refused the step still has the answer in the media library.
  if (!board.commit(placeResult(withMemo, { ...live, neuro }, result, t("cv.neuro.group"), client.newId))) throw new Refusal(t("gen.saved_to_library", { v0: 1 }));
  await Promise.all(answer.keys.map((k) => client.ack(k).catch(() => undefined)));
  const spent = answer.tokens ?? answer.charged ?? 0;
  if (spent > 0) client.say(t("credits.spent", { v0: fmtQnt(spent) }), true);
  const mp = Math.round((size.w * size.h) / 1e5) / 10;
  client.addTime(`neuro:${req.family}@${mp}`, client.now() - t0);
}

/** "16:9" as a 16 × 9 size; anything else as a square. */
function shapeRatio(shape: string): { w: number; h: number } {
  const m = /^(\d+):(\d+)$/.exec(shape);
  return m ? { w: Number(m[1]), h: Number(m[2]) } : { w: 1, h: 1 };
}

function failureText(client: RunClient, e: unknown): string | null {
  if (e instanceof Refusal) return e.message;
  if (e instanceof Error && e.name === "AbortError") return null;
  const message = e instanceof Error ? e.message : String(e);
  const c = client.classify(e);
  if (c.kind === "bug" || c.kind === "other") client.warnConsole(`[neuro] отказ: ${message}`);
  if (c.kind === "rkn") return null;
  return c.text || t("common.failed_retry");
}

/** Stops the target's edit. */
export const stopEdit = (client: RunClient, targetId: string): Promise<void> => client.abort(jobOf(targetId));
