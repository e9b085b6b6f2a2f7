// Which decoder of the pool serves a request: one already aimed at the same
// frame, the one bound to the layer, the one whose current run reaches the
// frame soonest, a new one while there is room, else the longest idle one.

export const MAX_DECODERS = 8;
export const STEAL_AGE_MS = 500;

export type WcMode = "play" | "scrub" | "exact";

export interface ChoiceSlot {
  url: string;
  soft: boolean;
  closed: boolean;
  target: { p: number; mode: WcMode } | null;
  /** Tick of the last claim. */
  claim: number;
  lastUse: number;
}

export interface ChoiceRequest {
  url: string;
  soft: boolean;
  p: number;
  mode: WcMode;
  tick: number;
  now: number;
  /** Twice the file's longest key-frame interval in samples. */
  reachMax: number;
}

export type Choice<S> =
  | { kind: "reuse" | "bound" | "reach"; slot: S }
  | { kind: "new" }
  | { kind: "steal"; slot: S }
  | { kind: "full" };

export function chooseDecoder<S extends ChoiceSlot>(
  slots: readonly S[],
  req: ChoiceRequest,
  bound: S | undefined,
  reachOf: (slot: S, p: number) => number,
  max = MAX_DECODERS,
): Choice<S> {
  const mine = (s: S) => s.url === req.url && s.soft === req.soft;
  const free = (s: S) => s.claim !== req.tick;
  const same = slots.find((s) => mine(s) && !s.closed && s.target?.p === req.p && s.target.mode === req.mode);
  if (same) return { kind: "reuse", slot: same };
  if (bound && !req.soft && !bound.soft && bound.url === req.url && free(bound) && slots.includes(bound)) return { kind: "bound", slot: bound };
  let best: S | undefined;
  let bestReach = Infinity;
  for (const s of slots) {
    if (!mine(s) || !free(s)) continue;
    const r = reachOf(s, req.p);
    if (r < bestReach) [best, bestReach] = [s, r];
  }
  if (best && bestReach <= req.reachMax) return { kind: "reach", slot: best };
  if (slots.length < max) return { kind: "new" };
  let oldest: S | undefined;
  for (const s of slots) if (free(s) && req.now - s.lastUse > STEAL_AGE_MS && (!oldest || s.lastUse < oldest.lastUse)) oldest = s;
  return oldest ? { kind: "steal", slot: oldest } : { kind: "full" };
}
