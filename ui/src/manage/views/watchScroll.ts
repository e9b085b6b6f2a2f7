// Where a scroller's view is, asked once at once and then at most once a
// frame while it scrolls or changes size.

/** Calls `look` now and on the frame after each scroll or resize of `scroller`; answers the stop. */
export function watchScroll(scroller: HTMLElement, look: () => void): () => void {
  let asked = 0;
  const run = () => {
    asked = 0;
    look();
  };
  const ask = () => {
    if (asked === 0) asked = requestAnimationFrame(run);
  };
  look();
  scroller.addEventListener("scroll", ask, { passive: true });
  const watch = new ResizeObserver(ask);
  watch.observe(scroller);
  return () => {
    scroller.removeEventListener("scroll", ask);
    watch.disconnect();
    if (asked !== 0) cancelAnimationFrame(asked);
  };
}
