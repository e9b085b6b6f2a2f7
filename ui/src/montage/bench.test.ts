// @vitest-environment node
// Times the commits a drag asks of the montage on a large composition:
// 8,000 clips over 12 video and 6 audio tracks. Prints the figures; asserts
// only the results (goals: a live commit within a frame, a final under 100 ms).
import { expect, it } from "vitest";
import { benchSize } from "../testing/benchSize";
import { loadProject, projectText } from "./project";
import { createSession } from "./session";
import { moveClips } from "./ops/move";
import { splitAtPlayhead } from "./ops/clips";

const CLIPS = benchSize(8000, 800);
const DRAG = benchSize(200, 20);
const LIVE = benchSize(60, 10);
const WARM = benchSize(7, 3);
// A time inside the last slots, so the split cuts clips on every track.
const SPLIT_AT = benchSize(101, 11);

function bigProject(): string {
  const tracks = [
    ...Array.from({ length: 12 }, (_, i) => ({ id: `v${i}`, kind: "video", name: `Видео ${i + 1}` })),
    ...Array.from({ length: 6 }, (_, i) => ({ id: `a${i}`, kind: "audio", name: `Аудио ${i + 1}` })),
  ];
  const clips = Array.from({ length: CLIPS }, (_, i) => {
    const track = tracks[i % tracks.length]!;
    const slot = Math.floor(i / tracks.length);
    return { id: `c${i}`, trackId: track.id, at: slot * 2, in: 0, out: 1.5 };
  });
  return JSON.stringify({ v: 3, timelines: [{ id: "k", tracks, clips }] });
}

const ms = (from: number) => performance.now() - from;
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

it(`times loading, a ${DRAG}-clip drag, a split across tracks, undo and redo on ${CLIPS.toLocaleString("en-US")} clips`, () => {
  const text = bigProject();
  let t = performance.now();
  const { project } = loadProject(text);
  const load = ms(t);
  t = performance.now();
  const written = projectText(project);
  const write = ms(t);
  const s = createSession(project);
  const start = s.timeline();
  const ids = start.clips.filter((c) => c.trackId === "v3").slice(0, DRAG).map((c) => c.id);
  const live: number[] = [];
  for (let k = 1; k <= LIVE; k++) {
    const next = moveClips(start, ids, { dt: k * 0.01, dTrack: 1, grabId: ids[0]!, mode: "fx", release: false }).tl;
    t = performance.now();
    s.commit(next, { live: true });
    live.push(ms(t));
  }
  const release = (dt: number) => moveClips(start, ids, { dt, dTrack: 1, grabId: ids[0]!, mode: "fx" }).tl;
  const released = release(0.6);
  t = performance.now();
  let cpu = process.cpuUsage();
  s.commit(released);
  const final = ms(t);
  const finalCpu = process.cpuUsage(cpu).user / 1000;
  // The first final commit runs cold; later ones show what a session settles to.
  const warm: number[] = [];
  for (let k = 0; k < WARM; k++) {
    s.undo();
    const next = release(0.6 + k * 0.04);
    t = performance.now();
    s.commit(next);
    warm.push(ms(t));
  }
  s.undo();
  cpu = process.cpuUsage();
  s.commit(released);
  const lastCpu = process.cpuUsage(cpu).user / 1000;
  const cut = splitAtPlayhead(s.timeline(), [], SPLIT_AT).tl;
  t = performance.now();
  s.commit(cut);
  const split = ms(t);
  t = performance.now();
  s.undo();
  s.undo();
  const undo = ms(t);
  t = performance.now();
  s.redo();
  const redo = ms(t);
  console.log(
    `montage ${CLIPS.toLocaleString("en-US")} clips — load ${load.toFixed(1)} ms, write ${write.toFixed(1)} ms (${(written.length / 1e6).toFixed(1)} MB), ` +
      `live commit median ${median(live).toFixed(2)} ms / max ${Math.max(...live).toFixed(2)} ms, final move of ${DRAG} ${final.toFixed(1)} ms (${finalCpu.toFixed(1)} ms CPU), ` +
      `later final moves median ${median(warm).toFixed(1)} ms (last ${lastCpu.toFixed(1)} ms CPU), ` +
      `split across tracks ${split.toFixed(1)} ms, two undos ${undo.toFixed(1)} ms, redo ${redo.toFixed(1)} ms`,
  );
  // Redo brought back the move; the split is still undone.
  expect(s.timeline().clips.length).toBe(CLIPS);
  expect(s.timeline().clips.filter((c) => ids.includes(c.id)).some((c) => c.trackId === "v3")).toBe(false);
  expect(s.canRedo()).toBe(true);
}, 120_000);
