// The tab strip scrolls sideways when its tabs do not fit: the mouse wheel
// moves it, and a faded edge shows on each side that hides more tabs.
import { useEffect, useState, type RefObject } from "react";

export interface StripOverflow {
  left: boolean;
  right: boolean;
}

/** Which sides of a scrolled box hide content (a pixel of rounding is no overflow). */
export function overflowOf(box: { scrollLeft: number; scrollWidth: number; clientWidth: number }): StripOverflow {
  const hidden = box.scrollWidth - box.clientWidth;
  if (hidden <= 1) return { left: false, right: false };
  return { left: box.scrollLeft > 1, right: box.scrollLeft < hidden - 1 };
}

/** The wheel's step as a sideways distance: a vertical wheel scrolls the strip too. */
export function wheelStep(e: { deltaX: number; deltaY: number; deltaMode: number }): number {
  const delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
  return e.deltaMode === 1 ? delta * 32 : e.deltaMode === 2 ? delta * 300 : delta;
}

export function useStripScroll(ref: RefObject<HTMLElement | null>, itemCount: number): StripOverflow {
  const [overflow, setOverflow] = useState<StripOverflow>({ left: false, right: false });
  useEffect(() => {
    const box = ref.current;
    if (!box) return;
    const update = () =>
      setOverflow((old) => {
        const now = overflowOf(box);
        return old.left === now.left && old.right === now.right ? old : now;
      });
    const onWheel = (e: WheelEvent) => {
      if (box.scrollWidth <= box.clientWidth) return;
      e.preventDefault();
      box.scrollLeft += wheelStep(e);
      update();
    };
    update();
    box.addEventListener("scroll", update, { passive: true });
    box.addEventListener("wheel", onWheel, { passive: false });
    const resize = typeof ResizeObserver === "function" ? new ResizeObserver(update) : null;
    resize?.observe(box);
    return () => {
      box.removeEventListener("scroll", update);
      box.removeEventListener("wheel", onWheel);
      resize?.disconnect();
    };
  }, [ref, itemCount]);
  return overflow;
}
