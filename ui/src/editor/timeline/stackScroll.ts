// The layer stack of composition mode is the browser's own scroller (its
// scrollbar, a position set from outside); the timeline's vertical scroll
// stays the one the view is drawn and remembered from, and the two are kept
// equal both ways.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { flushSync } from "react-dom";

export interface StackScroll {
  ref: RefObject<HTMLDivElement | null>;
  /** The stack's inner height; `fallback` until it is measured (or where nothing lays it out). */
  viewH: number;
  /** What a classic scrollbar takes from the stack's width. */
  gutter: number;
  onScroll(): void;
}

export function useStackScroll(scrollY: number, setScrollY: (y: number) => void, fallback: number): StackScroll {
  const ref = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState({ h: 0, gutter: 0 });
  const shown = useRef(scrollY);
  shown.current = scrollY;

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const take = () => setBox((b) => (b.h === el.clientHeight && b.gutter === el.offsetWidth - el.clientWidth ? b : { h: el.clientHeight, gutter: el.offsetWidth - el.clientWidth }));
    take();
    if (typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(take);
    watch.observe(el);
    return () => watch.disconnect();
  }, []);

  // A scroll asked by the view (wheel, restore, fit) moves the stack.
  useLayoutEffect(() => {
    const el = ref.current;
    if (el && Math.abs(el.scrollTop - scrollY) >= 1) el.scrollTop = scrollY;
  }, [scrollY]);

  // A scroll of the stack itself is drawn before the frame it shows in, so the rows that come into view are there.
  const onScroll = useCallback(() => {
    const el = ref.current;
    if (!el || Math.abs(el.scrollTop - shown.current) < 1) return;
    const y = el.scrollTop;
    flushSync(() => setScrollY(y));
  }, [setScrollY]);

  return { ref, viewH: box.h > 0 ? box.h : fallback, gutter: Math.max(0, box.gutter), onScroll };
}

/** A wheel listener that may cancel the browser's own scroll (React's are passive). */
export function useWheel(ref: RefObject<HTMLElement | null>, onWheel: (e: WheelEvent) => void): void {
  const latest = useRef(onWheel);
  latest.current = onWheel;
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const fn = (e: WheelEvent) => latest.current(e);
    el.addEventListener("wheel", fn, { passive: false });
    return () => el.removeEventListener("wheel", fn);
  }, [ref]);
}
