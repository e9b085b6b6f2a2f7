// What the benchmark programs share: their number options, the median, and
// the in-page wait that checks a state frame by frame, bounded.

import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";

/** The number after `--name` on the command line, or the fallback. */
export const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 && process.argv[at + 1] ? Number(process.argv[at + 1]) : fallback;
};

export const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];

/** A 16:9 frame of the height after `--height` (or `fallback`), with even sides as H.264 in 4:2:0 wants them. */
export const frameSize = (fallback = 1080) => {
  const h = 2 * Math.round(option("--height", fallback) / 2);
  return { W: 2 * Math.round((h * 16) / 9 / 2), H: h };
};

/** Page script defining `frame()` and `until(check, what, ms)`, with `ms` defaulting to `boundMs`. */
export const framesScript = (boundMs) => `
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const until = async (check, what, ms = ${boundMs}) => {
    const end = performance.now() + ms;
    while (!check()) {
      if (performance.now() > end) throw new Error(what);
      await frame();
    }
  };
`;

/** The wait with a two-minute bound. */
export const FRAMES = framesScript(120000);

/** Runs `main(scratch)` in a scratch folder that goes away afterwards; a failure sets the exit code. */
export function runInScratch(prefix, main) {
  const scratch = mkdtempSync(path.join(os.tmpdir(), prefix));
  main(scratch)
    .catch((e) => {
      console.error(e);
      process.exitCode = 1;
    })
    .finally(() => rmSync(scratch, { recursive: true, force: true }));
}

/**
 * A montage of `count` solid clips of 2 s, 0.5 s apart, spread over `video` video and `audio` audio tracks, as the
 * stored text of an edit tab.
 */
export function clipsProject(count, video, audio) {
  const tracks = [];
  for (let i = 0; i < video; i++) tracks.push({ id: `v${i}`, kind: "video", name: `Видео ${i + 1}` });
  for (let i = 0; i < audio; i++) tracks.push({ id: `a${i}`, kind: "audio", name: `Аудио ${i + 1}` });
  const clips = [];
  const per = Math.ceil(count / tracks.length);
  tracks.forEach((t, ti) => {
    for (let i = 0; i < per && clips.length < count; i++)
      clips.push({ id: `c${ti}_${i}`, trackId: t.id, at: i * 2.5 + (ti % 3) * 0.3, in: 0, out: 2, name: `Клип ${i}`, gen: { type: "solid", color: "#446688" } });
  });
  return JSON.stringify({ v: 3, timelines: [{ id: "comp", name: "Bench", fps: 25, w: 1920, h: 1080, tracks, clips }], activeId: "comp", openComps: ["comp"], sources: [] });
}
