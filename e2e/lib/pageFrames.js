// Page-side helpers of the benchmarks, as source to prepend to a script run
// in the page: a frame, and a bounded wait frame by frame for a state.
export const pageFrames = (boundMs) => `
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const until = async (check, what, ms = ${boundMs}) => {
    const end = performance.now() + ms;
    while (!check()) {
      if (performance.now() > end) throw new Error(what);
      await frame();
    }
  };
`;
