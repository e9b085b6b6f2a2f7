// Helpers of the benchmarks: their command-line numbers, the median, and the
// page-side frame wait they run their steps with.

/** The number after `name` on the command line, else the fallback. */
export const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 && process.argv[at + 1] ? Number(process.argv[at + 1]) : fallback;
};

export const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];

// In the page: waits frame by frame for a state, bounded.
export const FRAMES = `
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const until = async (check, what, ms = 120000) => {
    const end = performance.now() + ms;
    while (!check()) {
      if (performance.now() > end) throw new Error(what);
      await frame();
    }
  };
`;
