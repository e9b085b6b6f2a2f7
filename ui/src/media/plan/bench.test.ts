// @vitest-environment node
// Times compileFrame plus packFrame for a frame of 50 layers, paused (exact,
// with the encoder's scaler and rotation) and playing (affines at half
// scale). Prints the figures; asserts only the results.
import { expect, it } from "vitest";
import { benchSize } from "../../testing/benchSize";
import type { TimelineClip } from "../../montage/types";
import { compileFrame } from "./compile";
import { describeFrame, media, testEnv, type TestLayer } from "./fixture.test-util";
import { packFrame, serialiseFrame } from "./pack";

const PAUSED_FRAMES = benchSize(40, 4);
const PLAYING_FRAMES = benchSize(200, 20);

const layers: TestLayer[] = Array.from({ length: 50 }, (_, i) => {
  const clip: Partial<TimelineClip> = { x: (i % 7) * 13.3, y: (i % 5) * -9.1, scale: 0.3 + (i % 4) * 0.2, rot: i % 3 === 0 ? 15 * i : 0, opacity: i % 6 === 0 ? 0.7 : 1 };
  if (i % 5 === 1) clip.blend = "screen";
  if (i % 4 === 2) clip.effects = [{ id: `e${i}`, type: "color", exposure: 0.3 }];
  if (i % 3 === 1) clip.gen = { type: "solid", color: "#abc" };
  return { id: `l${i}`, clip, source: clip.gen ? null : media(`m${i}`, i % 2 ? 1920 : 3840, i % 2 ? 1080 : 2160) };
});

function time(exact: boolean, frames: number): { ms: number; bytes: number; passes: number } {
  const desc = describeFrame(layers, { w: 1920, h: 1080 });
  const env = testEnv({ W: 1920, H: 1080, exact, k: exact ? 1 : 0.5 });
  let bytes = 0;
  let passes = 0;
  // The scaler tables are made once per size pair; the first frame pays for them.
  compileFrame(desc, env);
  const from = performance.now();
  for (let f = 0; f < frames; f++) {
    const r = compileFrame(desc, { ...env, t: f / 25, frame: f });
    const packed = packFrame(r.job!);
    bytes = serialiseFrame(packed).length;
    passes = packed.passes;
  }
  return { ms: (performance.now() - from) / frames, bytes, passes };
}

it("compiles and packs a frame of 50 layers", () => {
  const paused = time(true, PAUSED_FRAMES);
  const playing = time(false, PLAYING_FRAMES);
  console.log(
    `compile+pack of 50 layers: paused ${paused.ms.toFixed(2)} ms/frame (${paused.passes} passes, ${(paused.bytes / 1024).toFixed(0)} KiB), ` +
      `playing ${playing.ms.toFixed(2)} ms/frame (${playing.passes} passes, ${(playing.bytes / 1024).toFixed(0)} KiB), ratio ${(paused.ms / playing.ms).toFixed(2)}`,
  );
  expect(paused.passes).toBeGreaterThan(playing.passes);
  expect(playing.bytes).toBeGreaterThan(0);
}, 120_000);
