// Times the frame description of a heavy composition, 500 visible layers with
// effects and masks and a motion-blurred group, over 250 successive frames,
// and the drawing of 50 titles. Prints the figures; asserts only the results.
import { expect, it } from "vitest";
import { benchSize } from "../../testing/benchSize";
import { clip, tl } from "../fixture.test-util";
import { normalizeKey } from "../params/keyframes";
import { drawGenerator, frameDescAt } from "./index";

const LAYERS = benchSize(500, 40);
const FRAMES = benchSize(250, 10);
const TITLES = benchSize(50, 5);

function heavy() {
  const n = LAYERS;
  const tracks = Array.from({ length: n }, (_, i) => ({ id: `v${i}`, kind: "video" }));
  const clips = Array.from({ length: n }, (_, i) =>
    clip(`c${i}`, `v${i}`, 0, 20, {
      z: n - 1 - i,
      gen: { type: "solid", color: "#204060" },
      effects: [{ id: `e${i}`, type: "blur", sigma: 2 }, { id: `f${i}`, type: "color", exposure: 0.2 }],
      masks: [{ id: `m${i}`, shape: "rect", x: 0, y: 0, w: 100, h: 100 }],
      kf: i % 10 === 0 ? { x: [normalizeKey({ t: 0, v: 0, ki: "lin" }), normalizeKey({ t: 20, v: 500, ki: "lin" })] } : null,
      ...(i >= n - 20 ? { groupId: "g", mblur: true } : {}),
    }),
  );
  return tl({ tracks, clips, groups: [{ id: "g", name: "Группа", color: null }], mblur: true });
}

it(`describes ${FRAMES} frames of ${LAYERS} layers`, () => {
  const comp = heavy();
  let layers = 0;
  const t0 = performance.now();
  for (let f = 0; f < FRAMES; f++) layers += frameDescAt(comp, f / 25, { refs: true, mblur: true }).layers.length;
  const per = (performance.now() - t0) / FRAMES;
  console.log(`frameDescAt: ${per.toFixed(2)} ms per frame of ${LAYERS} layers`);
  // Every layer and the motion-blurred group's own.
  expect(layers).toBe(FRAMES * (LAYERS + 1));
}, 120_000);

it(`lays out and draws ${TITLES} titles`, () => {
  const ctx = {
    font: "",
    fillStyle: "",
    textBaseline: "",
    textAlign: "",
    measureText: (s: string) => ({ width: s.length * 30 }),
    fillText: () => {},
  } as unknown as CanvasRenderingContext2D;
  const t0 = performance.now();
  let lines = 0;
  for (let i = 0; i < TITLES; i++) lines += drawGenerator(ctx, { type: "text", text: `Титр ${i}\nвторая строка`, size: 80, box: { w: 600, h: 300, fit: true } }, 1920, 1080, 40)!.lines.length;
  console.log(`titles: ${((performance.now() - t0) / TITLES).toFixed(3)} ms per title (layout and drawing calls, no raster in this environment)`);
  expect(lines).toBe(TITLES * 2);
}, 60_000);
