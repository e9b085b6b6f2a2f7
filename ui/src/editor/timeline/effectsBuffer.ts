// The effects of the selection copied in cut mode (Mod+Shift+C), with their
// keys, for the next paste to add to the selected clips and adjustment
// layers. A copy of clips since replaces it: the paste then pastes clips.
import { uid } from "../../core/model/uid";
import { adjustClip, applied } from "../effects/inspectorEdit";
import { sourceTime, timelineTime, type WorkingTimeline } from "../../montage";
import type { ClipObject, TimelineClip } from "../../montage/clip";

type Key = NonNullable<TimelineClip["kf"]>[string][number];

export interface CopiedEffects {
  effects: ClipObject[];
  /** Keys of the effects' parameters by effect index and parameter, at times from the layer's start. */
  keys: { fx: number; param: string; keys: Key[] }[];
}

let copied: CopiedEffects | null = null;

export const copiedEffects = (): CopiedEffects | null => copied;
export function setCopiedEffects(next: CopiedEffects | null): void {
  copied = next;
}

function layerOf(tl: WorkingTimeline, id: string): TimelineClip | undefined {
  const clip = tl.clips.find((c) => c.id === id);
  if (clip) return clip;
  const adj = tl.adjust.find((a) => a.id === id);
  return adj ? adjustClip(adj) : undefined;
}

const prefix = (id: unknown) => `fx:${String(id)}:`;

/** The effects of the selected layers in selection order; null when they have none. */
export function copyEffectsOf(tl: WorkingTimeline, selection: readonly string[]): CopiedEffects | null {
  const out: CopiedEffects = { effects: [], keys: [] };
  for (const id of selection) {
    const layer = layerOf(tl, id);
    if (!layer || !Array.isArray(layer.effects)) continue;
    for (const fx of layer.effects as ClipObject[]) {
      if (!fx || typeof fx !== "object") continue;
      const index = out.effects.push(structuredClone(fx)) - 1;
      for (const [param, keys] of Object.entries(layer.kf ?? {})) {
        if (!param.startsWith(prefix(fx.id)) || !keys?.length) continue;
        const rel = keys.map((k) => ({ ...structuredClone(k), t: timelineTime(layer, k.t) - layer.at }));
        out.keys.push({ fx: index, param: param.slice(prefix(fx.id).length), keys: rel });
      }
    }
  }
  return out.effects.length ? out : null;
}

/** The copied effects added, with fresh ids and their keys, to each of these layers after their own. */
export function pasteEffectsInto(tl: WorkingTimeline, ids: readonly string[], buf: CopiedEffects): { tl: WorkingTimeline; layers: number } {
  let next = tl;
  let layers = 0;
  for (const id of ids) {
    const layer = layerOf(next, id);
    if (!layer) continue;
    const fresh = buf.effects.map((fx) => ({ ...structuredClone(fx), id: uid() }));
    const kf = { ...(layer.kf ?? {}) };
    for (const k of buf.keys) kf[`${prefix(fresh[k.fx]!.id)}${k.param}`] = k.keys.map((key) => ({ ...key, t: sourceTime(layer, layer.at + key.t) }));
    const own = Array.isArray(layer.effects) ? layer.effects : [];
    next = applied(next, id, { effects: [...own, ...fresh], ...(buf.keys.length ? { kf } : {}) });
    layers++;
  }
  return { tl: next, layers };
}
