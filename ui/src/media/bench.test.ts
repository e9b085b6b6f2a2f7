// @vitest-environment node
// Times the waveform drawing of 2,000 clips: the outline paths (what the
// page draws in SVG) and the columns alone (what the waveform worker does
// for canvas mode). Prints the figures; asserts only the results.
import { expect, it } from "vitest";
import { benchSize } from "../testing/benchSize";
import { bucketing, clipWavePaths, columns } from "./waveform";

const ms = (from: number) => performance.now() - from;
const SOURCES = benchSize(40, 8);
const CLIPS = benchSize(2000, 100);
const en = (n: number) => n.toLocaleString("en-US");

it(`draws the waveform columns of ${en(CLIPS)} clips in outline and in worker mode`, () => {
  const sources = Array.from({ length: SOURCES }, (_, s) => {
    const duration = 60 + s * 30;
    const n = Math.min(20000, Math.max(64, Math.round(duration * 20)));
    return { id: `s${s}`, duration, peaks: Array.from({ length: n }, (_, i) => Math.abs(Math.sin(i * 0.37 + s))) };
  });
  const clips = Array.from({ length: CLIPS }, (_, i) => {
    const src = sources[i % sources.length]!;
    const a = (i * 1.7) % (src.duration / 2);
    return { src, a, b: a + 5 + (i % 20), width: 80 + (i % 300), height: 20 + (i % 40) };
  });
  let t = performance.now();
  let bars = 0;
  for (const c of clips) bars += clipWavePaths(c.src.peaks, c.src.id, c.src.duration, c.a, c.b, c.width, c.height).bars.length;
  const outline = ms(t);
  t = performance.now();
  for (const c of clips) clipWavePaths(c.src.peaks, c.src.id, c.src.duration, c.a, c.b, c.width, c.height);
  const cached = ms(t);
  t = performance.now();
  let pairs = 0;
  for (const c of clips) pairs += columns(c.src.peaks, bucketing(c.src.peaks.length, c.src.duration, c.a, c.b, c.width)).length;
  const worker = ms(t);
  console.log(`waveforms of ${en(CLIPS)} clips: outline ${outline.toFixed(1)} ms (cached again ${cached.toFixed(1)} ms), worker columns ${worker.toFixed(1)} ms, ratio ${(outline / worker).toFixed(2)}`);
  expect(bars).toBeGreaterThan(0);
  expect(pairs).toBeGreaterThan(0);
}, 120_000);
