// @vitest-environment node
// Times what playback asks of the property code on every frame: 200
// expressions compiled cold and run warm, and keyframe lists of 10,000 keys
// read over 10,000 frames. Prints the figures; asserts only the results.
import { expect, it } from "vitest";
import { benchSize } from "../../testing/benchSize";
import { compileExpression, runExpression } from "./expr/run";
import { propertyRef } from "./expr/values";
import { evalKeys, normalizeKeys, type KeyKind } from "./keyframes";

const KINDS: KeyKind[] = ["lin", "bez", "auto", "hold"];
const EXPRESSIONS = benchSize(200, 20);
const WARMUP = benchSize(20, 2);
const RUNS = benchSize(50, 5);
const KEYS = benchSize(10_000, 1_000);
const FRAMES = benchSize(10_000, 1_000);
const en = (n: number) => n.toLocaleString("en-US");

function expressions(): string[] {
  const shapes = [
    (i: number) => `value + Math.sin(time * ${i % 7 + 1}) * ${i}`,
    (i: number) => `[value, value * 2].map(v => v + time * ${i})`,
    (i: number) => `let s = 0; for (let k = 0; k < 20; k++) { s += k * time } s + ${i}`,
    (i: number) => `const p = [time, ${i}]; Math.max(p[0], p[1]) - clamp(value, 0, ${i})`,
    (i: number) => `[1, 2, 3].reduce((a, b) => a + b * time, ${i}) / (value || 1)`,
  ];
  return Array.from({ length: EXPRESSIONS }, (_, i) => shapes[i % shapes.length]!(i));
}

function environment(time: number): object {
  return {
    time,
    value: propertyRef(() => 5 + time, { numKeys: 0 }),
    Math: { sin: Math.sin, max: Math.max, PI: Math.PI },
    clamp: (v: unknown, lo: unknown, hi: unknown) => Math.min(hi as number, Math.max(lo as number, v as number)),
  };
}

const ms = (t0: number) => performance.now() - t0;

it(`compiles and runs ${EXPRESSIONS} frame expressions`, () => {
  const sources = expressions();
  let t0 = performance.now();
  const parsed = sources.map((s) => compileExpression(s));
  const cold = ms(t0);
  let failures = 0;
  const frame = (time: number) => {
    const env = environment(time);
    for (const p of parsed) if (!runExpression(p, env).ok) failures++;
  };
  for (let f = 0; f < WARMUP; f++) frame(f / 25);
  const runs: number[] = [];
  for (let f = 0; f < RUNS; f++) {
    t0 = performance.now();
    frame(f / 25);
    runs.push(ms(t0));
  }
  runs.sort((a, b) => a - b);
  console.log(
    `expressions: ${EXPRESSIONS} compiled cold in ${cold.toFixed(2)} ms; warm frame of ${EXPRESSIONS} runs: median ${runs[RUNS >> 1]!.toFixed(2)} ms, best ${runs[0]!.toFixed(2)} ms, worst ${runs[RUNS - 1]!.toFixed(2)} ms (goal < 8 ms)`,
  );
  expect(failures).toBe(0);
}, 120_000);

it(`reads ${en(KEYS)}-key lists during a ${en(FRAMES)}-frame playback`, () => {
  const lists = KINDS.map((ki) => normalizeKeys(Array.from({ length: KEYS }, (_, i) => ({ t: i * 0.04, v: Math.sin(i) * 100, ki })))!);
  const frames = FRAMES;
  let sum = 0;
  const report: string[] = [];
  // The best of five passes: the first ones mostly measure the compiler warming up.
  const best = (pass: () => void) => {
    let b = Infinity;
    for (let rep = 0; rep < 5; rep++) {
      const t0 = performance.now();
      pass();
      b = Math.min(b, ms(t0));
    }
    return b;
  };
  for (const [n, list] of lists.entries()) {
    const playback = best(() => {
      for (let f = 0; f < frames; f++) sum += evalKeys(list, f * 0.04 + 0.013) as number;
    });
    const scattered = best(() => {
      for (let f = 0; f < frames; f++) sum += evalKeys(list, ((f * 7919) % frames) * 0.04 + 0.013) as number;
    });
    report.push(`${KINDS[n]}: playback ${playback.toFixed(2)} ms, scattered ${scattered.toFixed(2)} ms`);
  }
  console.log(`evalKeys, ${en(KEYS)} keys × ${en(FRAMES)} frames — ${report.join("; ")}`);
  expect(Number.isFinite(sum)).toBe(true);
}, 120_000);
