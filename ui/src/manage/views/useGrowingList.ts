// A long list inside a scroller drawn a page at a time: the first page at
// once, the next when its end comes near the view. Where the page is not
// laid out (no IntersectionObserver) every item is drawn.
import { useEffect, useRef, useState, type RefObject } from "react";

export const FIRST_PAGE = 60;
export const NEXT_PAGE = 200;
// How far below the view the next page is drawn already.
const AHEAD_PX = 600;

/** How many of `total` items to draw, and the element to put after the last drawn one. */
export function useGrowingList(total: number, scroller: RefObject<HTMLElement | null>): { shown: number; end: RefObject<HTMLDivElement | null> } {
  const laidOut = typeof IntersectionObserver !== "undefined";
  const [pages, setPages] = useState(0);
  const end = useRef<HTMLDivElement>(null);
  const shown = laidOut ? Math.min(total, FIRST_PAGE + pages * NEXT_PAGE) : total;
  useEffect(() => {
    const mark = end.current;
    if (!laidOut || !mark || shown >= total) return;
    const watch = new IntersectionObserver((seen) => {
      if (seen.some((e) => e.isIntersecting)) setPages((n) => n + 1);
    }, { root: scroller.current, rootMargin: `0px 0px ${AHEAD_PX}px 0px` });
    watch.observe(mark);
    return () => watch.disconnect();
  }, [laidOut, shown, total, scroller]);
  return { shown, end };
}
