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
