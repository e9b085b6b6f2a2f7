// Whether a wire from one item into a node may exist. The checks run in a
// fixed order and the first failure is the message the user sees, so the
// order matters as much as the checks.
import { translate } from "../../core/texts";
import type { CanvasItem } from "../model/types";
import type { NodeCatalogue } from "./catalogue";
import { audioSource, givesOf, inputsOf, isNode, isPlain, isTextKind, kindOf, modelOf, shownResultOf, takesAudio } from "./node";
import { indexOf, referenceInputs, referenceLimit, type Index } from "./inputs";

export interface Refusal {
  key: string;
  values: (string | number)[];
}

const no = (key: string, ...values: (string | number)[]): Refusal => ({ key, values });

export function refusalText(r: Refusal): string {
  const params: Record<string, unknown> = {};
  r.values.forEach((v, i) => (params[`v${i}`] = v));
  return translate(r.key, params);
}

/** True when `target` is reached by walking inputs upstream from `source`. */
export function feeds(source: CanvasItem, target: CanvasItem, index: Index): boolean {
  const seen = new Set<string>([source.id]);
  const stack = [...inputsOf(source)];
  while (stack.length) {
    const id = stack.pop()!;
    if (id === target.id) return true;
    if (seen.has(id)) continue;
    seen.add(id);
    const item = index.get(id);
    if (item) stack.push(...inputsOf(item));
  }
  return false;
}

const label = (t: CanvasItem, cat: NodeCatalogue): string => modelOf(t, cat)?.label || translate("gen.this_model");

function hasAudioInput(t: CanvasItem, index: Index, cat: NodeCatalogue): boolean {
  return inputsOf(t).some((id) => {
    const item = index.get(id);
    return !!item && (isNode(item) ? givesOf(item, cat) === "audio" : item.type === "audio");
  });
}

/** Null when the wire from `sourceId` into `targetId` is allowed, else why not. */
export function validateWire(sourceId: string | null | undefined, targetId: string | null | undefined, items: readonly CanvasItem[], cat: NodeCatalogue, index: Index = indexOf(items)): Refusal | null {
  const s = sourceId ? index.get(sourceId) : undefined;
  const t = targetId ? index.get(targetId) : undefined;
  if (!s || !t) return no("cv.node.nothing_to_wire");
  if (s.id === t.id) return no("cv.node.self_wire");
  if (!isNode(t)) return no("cv.node.wire_direction");
  const tk = kindOf(t);
  if (tk === "prompt") return no("cv.node.prompt_no_in");
  if (tk === "doc") return no("cv.node.doc_no_in");
  if (tk === "worldlabs") return no("cv.node.wl_no_in");
  if (tk === "elements") return no("el.no_in");
  if (inputsOf(t).includes(s.id)) return no("cv.node.already_wired");
  const loop = (): Refusal | null => (feeds(s, t, index) ? no("cv.node.cycle") : null);
  const sNode = isNode(s);
  if (sNode && kindOf(s) === "elements") {
    const model = tk === "model" ? modelOf(t, cat) : null;
    if (!model || model.takes === "audio" || model.api === "aud" || model.gives === "audio") return no("el.only_models");
    return loop() ?? (model.api === "vid" || referenceLimit(t, cat) > 0 ? null : no("cv.node.text_only", label(t, cat)));
  }
  if (tk === "enhance") return isTextKind(s) ? loop() : no("cv.node.enh_needs_text");
  if (tk === "upscale") {
    if (isTextKind(s)) return no("cv.node.ups_needs_pic");
    if (sNode) {
      if (givesOf(s, cat) !== "image") return no("cv.node.need_image");
      if (!shownResultOf(s)) return no("cv.node.nothing_yet");
      return loop();
    }
    return isPlain(s) ? loop() : no("cv.node.need_image");
  }
  if (takesAudio(t, cat)) {
    if (isTextKind(s) || (sNode && givesOf(s, cat) !== "audio")) return no("cv.node.need_audio");
    if (audioSource(s, cat)) return loop() ?? (hasAudioInput(t, index, cat) ? no("cv.node.one_audio") : null);
    if (sNode) return no("cv.node.nothing_yet");
    return no("cv.node.need_audio");
  }
  if (isTextKind(s)) return loop();
  if (sNode) {
    if (givesOf(s, cat) !== "image") return no("cv.node.need_prompt");
    if (!shownResultOf(s)) return no("cv.node.nothing_yet");
  } else if (!isPlain(s)) return no("cv.node.need_prompt");
  const cyc = loop();
  if (cyc) return cyc;
  const limit = referenceLimit(t, cat);
  if (limit === 0) return no("cv.node.text_only", label(t, cat));
  if (referenceInputs(t, index, cat).length >= limit) return no("cv.node.max_refs_named", label(t, cat), limit);
  return null;
}
