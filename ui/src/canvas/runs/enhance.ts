// The enhancer of the graph: its source text, the instruction, the target
// model, and a fingerprint of the three, so that an enhancer whose input is
// unchanged gives its stored text again instead of asking once more.
import { t } from "../../core/texts";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { indexOf, inputOrder, type Index } from "../nodes/inputs";
import { inputsOf, isMuted, isNode, isTextKind, kindOf } from "../nodes/node";
import type { RunBoard, RunClient } from "./deps";
import { runState } from "./state";

const fnv = (s: string, seed: number): number => {
  let h = seed >>> 0;
  for (let i = 0; i < s.length; i++) h = Math.imul(h ^ s.charCodeAt(i), 16777619) >>> 0;
  return h;
};

export function enhanceFingerprint(target: string, system: string, source: string): string {
  const s = `${target}\0${system}\0${source}`;
  return `e2:${fnv(s, 2166136261).toString(36)}.${fnv(s, 3141592653).toString(36)}.${s.length}`;
}

const textInputs = (node: CanvasItem, index: Index): CanvasItem[] =>
  inputOrder(node, index)
    .map((id) => index.get(id)!)
    .filter((i) => isTextKind(i) && !isMuted(i));

/** The wired texts (skills apart) joined by empty lines; else the node's own, or the last input when its text is the last answer. */
export function enhanceSource(node: CanvasItem, index: Index): string {
  const wired = textInputs(node, index).filter((i) => kindOf(i) !== "skill");
  if (wired.length) return wired.map((i) => text(i.text)).join("\n\n");
  const own = text(node.text);
  return own !== "" && own === text(node.enhOut) ? text(node.enhIn) : own;
}

export function enhanceSystemText(node: CanvasItem, index: Index): string {
  const sys = text(node.sys);
  if (sys.trim()) return sys;
  return textInputs(node, index)
    .filter((i) => kindOf(i) === "skill")
    .map((i) => text(i.text))
    .join("\n\n");
}

/** The provider of the first model node reached downstream through enhancers; "" when none. */
export function enhanceTarget(id: string, items: readonly CanvasItem[]): string {
  const seen = new Set([id]);
  let front = [id];
  while (front.length) {
    const next: string[] = [];
    for (const at of front) {
      for (const item of items) {
        if (!isNode(item) || seen.has(item.id) || !inputsOf(item).includes(at)) continue;
        seen.add(item.id);
        if (kindOf(item) === "model") return text(item.provider);
        if (kindOf(item) === "enhance") next.push(item.id);
      }
    }
    front = next;
  }
  return "";
}

/** The enhancer's text was made from its current input, instruction and target. */
export function enhanceFresh(node: CanvasItem, items: readonly CanvasItem[]): boolean {
  const index = indexOf(items);
  const print = enhanceFingerprint(enhanceTarget(node.id, items), enhanceSystemText(node, index), enhanceSource(node, index));
  return text(node.text) !== "" && node.enhSrc === print;
}

const shared = new Map<string, Promise<string | null>>();

/** Enhances node E; the text it gives, or null when it has nothing to give. One request at a time per node. */
export function runEnhance(board: RunBoard, client: RunClient, id: string, force = false): Promise<string | null> {
  const going = shared.get(id);
  if (going) return going;
  const run = enhance(board, client, id, force).finally(() => shared.delete(id));
  shared.set(id, run);
  return run;
}

async function enhance(board: RunBoard, client: RunClient, id: string, force: boolean): Promise<string | null> {
  const items = board.items();
  const index = indexOf(items);
  const node = index.get(id);
  if (!node) return null;
  const source = enhanceSource(node, index);
  if (!source.trim()) {
    runState.error(id, t("cv.nothing_to_enhance"));
    return null;
  }
  const system = enhanceSystemText(node, index);
  const target = enhanceTarget(id, items);
  const print = enhanceFingerprint(target, system, source);
  const model = client.assistantModel();
  const stored = text(node.text);
  if (!force && stored && node.enhSrc === print && (!text(node.enhModel) || node.enhModel === model)) return stored;
  client.enhanceBusy(id, true);
  try {
    const answer = await client.enhance(source, target, system || undefined);
    if (!board.items().some((i) => i.id === id)) return null;
    board.patch(id, { text: answer.text, enhSrc: answer.ok ? print : null, enhModel: answer.ok ? model : null, enhIn: source, enhOut: answer.text });
    runState.clear(id);
    if (!answer.ok) runState.error(id, t("cv.enhance_failed", { v0: answer.note }));
    else if (answer.lost?.length) runState.error(id, t("el.enh_lost", { v0: answer.lost.join(", ") }));
    else if (answer.dup?.length) runState.error(id, t("el.enh_dup", { v0: answer.dup.join(", ") }));
    return answer.text;
  } finally {
    client.enhanceBusy(id, false);
  }
}
