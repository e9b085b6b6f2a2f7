// The walk over a compiled frame's segments: the accumulation target, layer
// groups on a stack, kept group results, and each ops segment's chain.
import { SEG, type CompiledFrame, type FxOp, type Precision } from "../compiledFrame";
import { WORK_FMT, encodeOps, releaseTex, takeTex, workMode, type FrameRes } from "./executor";
import type { Tex } from "./gl";

/** The nearest half float, halves away from zero (the CPU side of the shader's store). */
export function q16(v: number): number {
  if (v === 0) return 0;
  const a = Math.abs(v);
  let e = Math.max(Math.floor(Math.log2(a)), -14);
  if (a < 2 ** e && e > -14) e -= 1;
  const ulp = 2 ** (e - 10);
  return Math.sign(v) * Math.round(a / ulp) * ulp;
}

const f32 = Math.fround;
const clamp01 = (x: number) => Math.min(1, Math.max(0, x));
const lin = (x: number) => (x <= 0.04045 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4);

/** The clear value of a colour in code units for a working precision. */
export function clearColor(c: readonly number[], p: Precision): [number, number, number, number] {
  const alpha = f32(clamp01(f32(c[3]! / 255)));
  if (p === 2) return [f32(c[0]! / 255), f32(c[1]! / 255), f32(c[2]! / 255), alpha];
  const rgb = [0, 1, 2].map((i) => lin(f32(clamp01(f32(c[i]! / 255)))));
  if (p === 1) return [rgb[0]! * alpha, rgb[1]! * alpha, rgb[2]! * alpha, alpha];
  if (alpha === 0) return [0, 0, 0, 0];
  const qa = q16(alpha);
  return [q16(rgb[0]! * qa), q16(rgb[1]! * qa), q16(rgb[2]! * qa), qa];
}

function toRaw(res: FrameRes, current: Tex, f: CompiledFrame): Tex | string {
  const dst = takeTex(res, current.w, current.h, f.stage8 ? "rgba8" : "rgba32f");
  const uni = new Float32Array(48);
  uni[1] = f.stage8 ? 1 : 0;
  uni[40] = f.stage8 ? 1 : 0;
  uni[43] = f.stage8 ? 2 : 1;
  uni.set([current.w, current.h, f.frame, workMode(f.precision, f.linear)], 44);
  const err = res.core.pass(20, uni, current, null, null, null, dst);
  return err ?? dst;
}

function keep(res: FrameRes, key: number, raw: Tex): void {
  res.kept.set(key, raw);
}

/** The frame's final working target, or the error that stopped it. */
export function encodeFrame(res: FrameRes, f: CompiledFrame): Tex | string {
  const fmt = WORK_FMT[f.precision];
  const acc = takeTex(res, f.w, f.h, fmt);
  res.core.clear(acc, clearColor(f.bg, f.precision));
  let current = acc;
  const stack: Tex[] = [];
  const ctx = { precision: f.precision, frame: f.frame, linear: f.linear };
  for (let i = 0; i < f.segs.length; i++) {
    const s = f.segs[i]!;
    switch (s.kind) {
      case SEG.ops: {
        const r = encodeOps(res, s.passes, ctx, current);
        if (typeof r === "string") return `отрезок ${i}: ${r}`;
        if (r !== current) releaseTex(res, current);
        current = r;
        break;
      }
      case SEG.push: {
        const layer = takeTex(res, s.w, s.h, fmt);
        res.core.clear(layer, clearColor(s.clear, f.precision));
        stack.push(current);
        current = layer;
        break;
      }
      case SEG.snap: {
        const raw = toRaw(res, current, f);
        if (typeof raw === "string") return raw;
        keep(res, s.out, raw);
        break;
      }
      case SEG.free: {
        const t = res.kept.get(s.out);
        if (t) {
          res.kept.delete(s.out);
          releaseTex(res, t);
        }
        break;
      }
      default: {
        const raw = toRaw(res, current, f);
        if (typeof raw === "string") return raw;
        if (s.out !== 0) keep(res, s.out, raw);
        else releaseTex(res, raw);
        const parent = stack.pop();
        if (!parent) return `отрезок ${i}: POP без PUSH`;
        releaseTex(res, current);
        current = parent;
      }
    }
  }
  if (stack.length > 0) return `кадр: ${stack.length} незакрытых PUSH`;
  return current;
}

/** The handle an effect run's input picture is read by; above every kept slot, so no frame's handle meets it. */
export const FX_INPUT = 0xfffffffe;

export interface FxInput {
  w: number;
  h: number;
  bytes: Uint8Array;
}

const inputPlace = (input: FxInput, stage8: boolean): FxOp => {
  const uni = new Float32Array(44);
  uni[0] = 2; // copied as it is, alpha and all
  uni[40] = stage8 ? 1 : 0;
  return { kind: 37, table: new Float32Array(0), image: null, imageW: 0, imageH: 0, uni, inSlot: 0, auxSlot: 0, outSlot: 0, outW: input.w, outH: input.h, imgSlot: 0, handle: FX_INPUT };
};

/** Every ops segment's passes, in order, over the input picture copied into a working target of its size. */
export function runOverInput(res: FrameRes, f: CompiledFrame, input: FxInput): Tex | string {
  if (f.segs.some((s) => s.kind !== SEG.ops)) return "эффект: в кадре есть слои, а не только проходы";
  const working = takeTex(res, input.w, input.h, WORK_FMT[f.precision]);
  res.core.clear(working, [0, 0, 0, 0]);
  const ctx = { precision: f.precision, frame: f.frame, linear: f.linear };
  const passes = [inputPlace(input, f.stage8), ...f.segs.flatMap((s) => s.passes)];
  const r = encodeOps(res, passes, ctx, working);
  if (typeof r === "string") return r;
  if (r !== working) releaseTex(res, working);
  return r;
}
