// The run of an upscale node: its first wired picture enlarged two or four
// times by an installed upscaling model, the result kept in its history.
import { t } from "../../core/texts";
import { text } from "../model/readers";
import { indexOf, inputOrder } from "../nodes/inputs";
import { imageSource, isMuted, isTextKind, mergeResults, type GenResult } from "../nodes/node";
import type { RunEnv } from "./deps";
import { readReference } from "./references";
import { registry } from "./registry";
import { runState } from "./state";

/** The factor of the node's options when it is 2 or 4, else 2. */
export const upscaleFactor = (opts: unknown): 2 | 4 => ((opts as { factor?: unknown } | null | undefined)?.factor === 4 ? 4 : 2);

/** Enlarges the node's picture; the upstream chain has already run. */
export async function upscaleNode(env: RunEnv, id: string, token: number): Promise<void> {
  const { board, client, cat } = env;
  const reg = env.reg ?? registry;
  const index = indexOf(board.items());
  const node = index.get(id);
  if (!node) return;
  const modelId = await client.upscaler(text(node.provider));
  if (!modelId) return runState.error(id, t("cv.no_upscaler"));
  const inputId = inputOrder(node, index).find((i) => {
    const item = index.get(i)!;
    return !isTextKind(item) && !isMuted(item) && imageSource(item, cat) !== null;
  });
  if (!inputId) return runState.error(id, t("cv.wire_image_in"));
  const input = index.get(inputId)!;
  let png: string;
  try {
    const data = await readReference(input, imageSource(input, cat)!, board.items(), client.reader);
    png = data.slice(data.indexOf(",") + 1);
  } catch {
    return runState.error(id, t("cv.pic_read_failed", { v0: text(input.name) || inputId }));
  }
  if (reg.stale(id, token)) return;
  const started = client.now();
  const answer = await client.upscale(modelId, png, upscaleFactor(node.opts));
  const now = board.items().find((i) => i.id === id);
  if (reg.stale(id, token) || !now) return;
  const r: GenResult = { id: client.newId(), src: answer.src, url: answer.src, w: answer.w, h: answer.h, at: new Date(client.now()).toISOString(), ms: client.now() - started };
  const merged = mergeResults(now, [r]);
  if (merged) board.patch(id, merged);
  client.say(t("cv.upscaled_to", { v0: answer.w, v1: answer.h, v2: answer.on }), true);
}
