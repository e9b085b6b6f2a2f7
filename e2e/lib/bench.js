// What the benchmark programs share: their number options, the median, and
// the in-page wait that checks a state frame by frame, bounded.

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
