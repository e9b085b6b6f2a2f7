import { describe, expect, it } from "vitest";
import { effectDef } from "../../editor/effects/registry";
import type { ClipObject } from "../../editor/timeline/clip";
import encoder from "./fixtures/encoder.json";
import { gpuEffectDef } from "./defs";
import { refFrame, toImage, type Px } from "./reference";

const bytes = (b64: string) => new Uint8Array(Buffer.from(b64, "base64"));
const { w, h } = encoder;

/** Largest deviation over the frame, or inside a border of `edge` pixels. */
function largestDeviation(a: ArrayLike<number>, b: ArrayLike<number>, edge = 0): number {
  let m = 0;
  for (let i = 0; i < a.length; i++) {
    const x = (i >> 2) % w;
    const y = Math.floor((i >> 2) / w);
    if (x >= w - edge || y >= h - edge) continue;
    m = Math.max(m, Math.abs(a[i]! - b[i]!));
  }
  return m;
}

// The system's encoder (5.1) clamps geq's bilinear coordinate to w − 2 and h − 2,
// so samples that reach the last column or row read the ones before; the references
// sample the edge itself. Those pixels lie within the displacement plus one of the edge.
const GEQ_EDGE: Record<string, number> = { wave: 3, chroma: 4 };

describe("plain-code references against the encoder", () => {
  it.each(encoder.cases.map((c) => [`${c.type} ${JSON.stringify(c.fx)}${c.soft ? " soft alpha" : ""}`, c] as const))("%s", (_name, c) => {
    const fx = { type: c.type, ...c.fx } as ClipObject;
    // The fixture was made from the registry's own filter text.
    expect(effectDef(c.type)!.ffmpeg!(fx, { tag: "t", w, h })).toBe(c.filter);
    const input = bytes((encoder.inputs as Record<string, string>)[c.soft ? "soft" : "opaque"]!);
    const out = toImage(gpuEffectDef(c.type)!.frameRef!(fx, refFrame({ w, h, data: input }), { w, h, t: 0 }));
    expect(largestDeviation(out.data, bytes(c.out), GEQ_EDGE[c.type] ?? 0)).toBeLessThanOrEqual(1);
  });
});

describe("pixel references", () => {
  const px: Px = [200, 100, 50, 128];
  it.each([
    ["invert", {}, [55, 155, 205, 128]],
    ["fill", { color: "#000000", amount: 0.5 }, [100, 50, 25, 128]],
    ["color", { exposure: 1 }, [255, 200, 100, 128]],
    ["color", { saturation: -1 }, [0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50, 0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50, 0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50, 128]],
    ["levels", { inB: 0, inW: 0.5 }, [255, 200, 100, 128]],
    ["balance", { gain: 2 }, [255, 200, 100, 128]],
    ["tint", { shadow: "#000000", high: "#ffffff", amount: 1 }, Array(3).fill(0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50).concat(128)],
  ] as const)("%s %j", (type, fx, want) => {
    const got = gpuEffectDef(type)!.pixel!({ type, ...fx } as ClipObject, px, { w: 1, h: 1 });
    got.forEach((v, i) => expect(v).toBeCloseTo(want[i]!, 6));
  });

  // What Debian's ffmpeg 5.1 gives for the registry's filter texts on that pixel (8-bit codes; the reference is unrounded, the filter rounds its YUV codes).
  it.each([
    ["hue", { hue: 60 }, [110, 155, 6]],
    ["hue", { sat: -0.5, light: 0.2 }, [222, 172, 148]],
    ["vibrance", { amount: 0.4 }, [255, 104, 0]],
    ["vibrance", { amount: -0.5 }, [157, 98, 69]],
  ] as const)("follows the encoder's %s filter for %j", (type, fx, want) => {
    const got = gpuEffectDef(type)!.pixel!({ type, ...fx } as ClipObject, px, { w: 1, h: 1 });
    got.slice(0, 3).forEach((v, i) => expect(Math.abs(v - want[i]!)).toBeLessThanOrEqual(2));
    expect(got[3]).toBe(128);
  });

  it("leaves grey untouched by vibrance and hue", () => {
    for (const [type, fx] of [["vibrance", { amount: 1 }], ["hue", { hue: 60, sat: 0.5 }]] as const)
      gpuEffectDef(type)!.pixel!({ type, ...fx } as ClipObject, [90, 90, 90, 255], { w: 1, h: 1 }).forEach((v, i) => expect(v).toBeCloseTo([90, 90, 90, 255][i]!, 1));
  });

});
