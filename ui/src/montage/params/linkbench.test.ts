// @vitest-environment node
// Times the montage-wide work of the export and of every montage change:
// resolving 500 links over 2,000 clips, and baking a ten-minute clip at
// 60 fps whose position an expression drives. Prints the figures; asserts
// only the results.
import { expect, it } from "vitest";
import { benchSize } from "../../testing/benchSize";
import type { TimelineClip } from "../clip";
import type { Montage } from "../composition";
import { setAllCompositions, setExpression } from "./expressions";
import { normalizeKey } from "./keyframes";
import { clipKeyTracks } from "./keytracks";
import { resolveLinks } from "./links/links";

const ms = (t0: number) => performance.now() - t0;
const PER_COMP = benchSize(500, 50);
const LINKS = benchSize(500, 50);
const SECONDS = benchSize(600, 60);
const en = (n: number) => n.toLocaleString("en-US");

function best(times: number, run: () => void): number {
  let b = Infinity;
  for (let i = 0; i < times; i++) {
    const t0 = performance.now();
    run();
    b = Math.min(b, ms(t0));
  }
  return b;
}

function montage(): Montage {
  const comps = Array.from({ length: 4 }, (_, c) => ({
    id: `c${c}`,
    clips: Array.from({ length: PER_COMP }, (_, i): TimelineClip => {
      const n = c * PER_COMP + i;
      const base: TimelineClip = { id: `k${n}`, at: i * 0.5, in: 0, out: 20, speed: 1 + (i % 3) * 0.5, x: i };
      if (i % 2 === 0) return { ...base, kf: { x: [normalizeKey({ t: 1, v: i }), normalizeKey({ t: 5, v: i + 100, ki: "bez" })] } };
      return base;
    }),
  }));
  // The links, a quarter of them across compositions, some in chains.
  for (let l = 0; l < LINKS; l++) {
    const comp = comps[l % 4]!;
    const target = comp.clips[(l * 7 + 1) % PER_COMP]!;
    const from = comps[l % 16 === 0 ? (l + 1) % 4 : l % 4]!;
    const src = from.clips[(l * 13) % PER_COMP]!;
    if (src.id === target.id || target.plink) continue;
    target.plink = { [l % 5 === 0 ? "xy" : "x"]: { compId: from.id, clipId: src.id, param: l % 5 === 0 ? "xy" : "x" } };
  }
  return { comps };
}

it(`resolves ${LINKS} links over a montage of ${en(4 * PER_COMP)} clips`, () => {
  const m = montage();
  const links = m.comps.flatMap((c) => c.clips).filter((c) => c.plink).length;
  let out = m;
  const time = best(5, () => (out = resolveLinks(m)));
  console.log(`resolveLinks: ${en(4 * PER_COMP)} clips, ${links} links — best of 5 ${time.toFixed(2)} ms (goal < 20 ms)`);
  const again = resolveLinks(out);
  expect(again.comps.map((c) => c.clips.map((x) => JSON.stringify(x.kf ?? null) + String(x.x)))).toEqual(out.comps.map((c) => c.clips.map((x) => JSON.stringify(x.kf ?? null) + String(x.x))));
}, 120_000);

it(`bakes a ${SECONDS / 60}-minute clip at 60 fps driven by an expression`, () => {
  const c0: TimelineClip = { id: "long", at: 0, in: 0, out: SECONDS };
  const c = { ...c0, ...setExpression(c0, "xy", "[time * 10 + wiggle(2, 5)[0], Math.sin(time) * 100]", true) };
  setAllCompositions([{ id: "m", fps: 60, clips: [c] }]);
  let tracks = clipKeyTracks(c, 60, 0, SECONDS);
  const time = best(1, () => (tracks = clipKeyTracks({ ...c }, 60, 0, SECONDS)));
  console.log(`clipKeyTracks: ${SECONDS} s at 60 fps (${en(SECONDS * 60 + 1)} frames), position by expression — ${time.toFixed(0)} ms; ${tracks?.x?.length} x and ${tracks?.y?.length} y points kept`);
  expect(tracks?.x?.length).toBeGreaterThan(2);
  expect(tracks?.y?.[0]).toEqual([0, 0]);
  setAllCompositions([]);
}, 120_000);
