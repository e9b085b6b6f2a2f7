// Scrolling the help page to an anchor: smoothly to 16 px below the top,
// and a jump when the smooth scroll did not start within 300 ms.
export const ANCHOR_GAP = 16;
export const SCROLL_CHECK_MS = 300;

export function anchorTop(scroller: HTMLElement, target: HTMLElement): number {
  return target.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop - ANCHOR_GAP;
}

export function scrollToAnchor(scroller: HTMLElement, target: HTMLElement): void {
  const top = Math.max(0, anchorTop(scroller, target));
  const start = scroller.scrollTop;
  scroller.scrollTo({ top, behavior: "smooth" });
  window.setTimeout(() => {
    if (scroller.scrollTop === start && Math.abs(scroller.scrollTop - top) > 1) scroller.scrollTop = top;
  }, SCROLL_CHECK_MS);
}
