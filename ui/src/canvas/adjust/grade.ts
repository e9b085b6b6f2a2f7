// The colour-correction arithmetic as an SVG colour filter: the sliders
// first (exposure and white balance as channel gains, then the tone of
// contrast, highlights, shadows, whites and blacks, then saturation), then
// the R, G, B curves.
import { clamp } from "../model/readers";
import { activeCorrection, SAMPLES, tableAt, type Slider } from "./record";

export type Primitive = { name: string; attrs: Record<string, string>; children?: Primitive[] };

const f4 = (v: number): string => String(Math.round(v * 10000) / 10000);

/** Red, green and blue gains of exposure (±2 stops), temperature and tint. */
export function channelGains(s: Record<Slider, number>): [number, number, number] {
  const e = 2 ** (2 * s.exposure);
  const t = s.temperature * 0.2;
  const g = s.tint * 0.2;
  return [e * (1 + t) * (1 + g / 2), e * (1 - g), e * (1 - t) * (1 + g / 2)];
}

/** The tone curve of contrast, highlights, shadows, whites and blacks at x. */
export function toneAt(s: Record<Slider, number>, x: number): number {
  let y = (x - 0.5) * (1 + s.contrast) + 0.5;
  y += s.blacks * 0.25 * (1 - x) ** 3;
  y += s.shadows * 0.35 * 6.75 * x * (1 - x) ** 2;
  y += s.highlights * 0.35 * 6.75 * x * x * (1 - x);
  y += s.whites * 0.25 * x ** 3;
  return clamp(y, 0, 1);
}

const values = (f: (x: number) => number): string =>
  Array.from({ length: SAMPLES }, (_, i) => f4(clamp(f(i / (SAMPLES - 1)), 0, 1))).join(" ");

const transfer = (r: string, g: string, b: string): Primitive => ({
  name: "feComponentTransfer",
  attrs: {},
  children: [
    { name: "feFuncR", attrs: { type: "table", tableValues: r } },
    { name: "feFuncG", attrs: { type: "table", tableValues: g } },
    { name: "feFuncB", attrs: { type: "table", tableValues: b } },
  ],
});

/** The filter primitives of the record's enabled sliders and curves; empty when nothing is in force. */
export function gradePrimitives(adjust: unknown): Primitive[] {
  const { sliders, curves } = activeCorrection(adjust);
  const out: Primitive[] = [];
  if (sliders) {
    const [r, g, b] = channelGains(sliders);
    out.push({ name: "feColorMatrix", attrs: { type: "matrix", values: `${f4(r)} 0 0 0 0 0 ${f4(g)} 0 0 0 0 0 ${f4(b)} 0 0 0 0 0 1 0` } });
    const tone = values((x) => toneAt(sliders, x));
    out.push(transfer(tone, tone, tone));
    if (Math.abs(sliders.saturation) > 0.001) out.push({ name: "feColorMatrix", attrs: { type: "saturate", values: f4(1 + sliders.saturation) } });
  }
  if (curves) out.push(transfer(values((x) => tableAt(curves.r, x)), values((x) => tableAt(curves.g, x)), values((x) => tableAt(curves.b, x))));
  return out;
}
