// One segment's pass chain: which textures each pass reads and writes, the
// executor's share of its uniform block, and the numbered slots between
// passes. Slots below 2^30 live for the chain, from 2^30 up for the frame.
import { KEPT_BASE, TABLE_ROW, type FxOp, type Precision } from "../compiledFrame";
import type { Fmt, GlCore, Tex } from "./gl";

export const WORK_FMT: Record<Precision, Fmt> = { 0: "rgba16f", 1: "rgba32f", 2: "rgba8" };
const WORK_MODE: Record<Precision, number> = { 0: 0, 1: 2, 2: 1 };

export const workMode = (p: Precision, linear: boolean) => WORK_MODE[p] + (linear && p !== 2 ? 0.25 : 0);

const fragmentKind = (k: number) => (k >= 1 && k <= 8) || (k >= 20 && k <= 34) || (k >= 36 && k <= 39) || (k >= 43 && k <= 45);
const computeKind = (k: number) => k >= 40 && k <= 42;

/** What a frame's chains share: its kept results, its sources and what it has taken from the pool. */
export interface FrameRes {
  core: GlCore;
  kept: Map<number, Tex>;
  sources: Map<number, Tex>;
  taken: Set<Tex>;
}

export function takeTex(res: FrameRes, w: number, h: number, fmt: Fmt): Tex {
  const t = res.core.take(w, h, fmt);
  res.taken.add(t);
  return t;
}

export function releaseTex(res: FrameRes, t: Tex): void {
  if (!res.taken.delete(t)) return;
  res.core.put(t);
}

export interface ChainCtx {
  precision: Precision;
  frame: number;
  linear: boolean;
}

/** Runs the passes over the working target; the result, or the first error text. */
export function encodeOps(res: FrameRes, passes: readonly FxOp[], ctx: ChainCtx, working: Tex): Tex | string {
  if (passes.some((p) => p.kind === 40)) return "вычислительный вариант размытия на устройстве без вычислительных шейдеров";
  const chain = new Map<number, Tex>();
  const slotOf = (s: number) => (s < KEPT_BASE ? chain.get(s) : res.kept.get(s));
  let current = working;
  try {
    for (const p of passes) {
      const k = p.kind;
      if (computeKind(k)) return "вычислительные шейдеры недоступны на этом устройстве";
      if (!fragmentKind(k)) return `неизвестный род эффекта ${k}`;
      const input = p.inSlot ? slotOf(p.inSlot) : current;
      if (!input) return `род ${k}: вход из пустого слота ${p.inSlot}`;
      const [w, h] = p.outW && p.outH ? [p.outW, p.outH] : [input.w, input.h];
      const uni = new Float32Array(48);
      uni.set(p.uni.subarray(0, 39), 0);
      uni[40] = p.uni[40] ?? 0;
      uni[41] = p.inSlot ? 1 : 0;
      uni[42] = p.auxSlot ? 1 : 0;
      uni[43] = p.outSlot ? 1 : 0;
      uni[44] = w;
      uni[45] = h;
      uni[46] = ctx.frame;
      uni[47] = workMode(ctx.precision, ctx.linear);
      uni[39] = p.imgSlot ? 1 : 0;
      let handleTex: Tex | null = null;
      if (p.handle) {
        handleTex = res.kept.get(p.handle) ?? res.sources.get(p.handle) ?? null;
        if (!handleTex) return `род ${k}: нет текстуры по ручке ${p.handle}`;
        if (handleTex.fmt === "rgba32f") {
          if (!p.auxSlot) uni[42] = 1;
          if (!p.imgSlot) uni[39] = 1;
        }
      } else if (p.image && p.imageW && p.imageH && p.image.length >= p.imageW * p.imageH * 4) {
        handleTex = takeTex(res, p.imageW, p.imageH, "rgba8");
        res.core.upload(handleTex, p.image.subarray(0, p.imageW * p.imageH * 4));
      }
      let tab: Tex | null = null;
      if (p.table.length > 0) {
        const rows = Math.ceil(p.table.length / TABLE_ROW);
        const padded = new Float32Array(rows * TABLE_ROW);
        padded.set(p.table);
        tab = takeTex(res, TABLE_ROW, rows, "r32f");
        res.core.upload(tab, padded);
      }
      const aux = p.auxSlot ? slotOf(p.auxSlot) : handleTex;
      if (p.auxSlot && !aux) return `род ${k}: второй вход из пустого слота ${p.auxSlot}`;
      const img = p.imgSlot ? slotOf(p.imgSlot) : handleTex;
      if (p.imgSlot && !img) return `род ${k}: третий вход из пустого слота ${p.imgSlot}`;
      const out = takeTex(res, w, h, p.outSlot ? "rgba32f" : WORK_FMT[ctx.precision]);
      const err = res.core.pass(k, uni, input, tab, aux ?? null, img ?? null, out);
      if (tab) releaseTex(res, tab);
      if (err) return err;
      if (!p.outSlot) {
        if (current !== working) releaseTex(res, current);
        current = out;
      } else {
        const table = p.outSlot < KEPT_BASE ? chain : res.kept;
        const before = table.get(p.outSlot);
        table.set(p.outSlot, out);
        if (before && before !== current) releaseTex(res, before);
      }
    }
    return current;
  } finally {
    for (const t of chain.values()) if (t !== current) releaseTex(res, t);
  }
}
