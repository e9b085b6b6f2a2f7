// The room from an element's top down to the window's bottom, less a margin,
// measured again when the window changes size or the caller's layout changes.
import { useLayoutEffect, useState, type RefObject } from "react";

export function spaceToWindowBottom(top: number, margin: number, least: number): number {
  return Math.max(least, Math.round(window.innerHeight - top - margin));
}

export function useSpaceToWindowBottom(ref: RefObject<HTMLElement | null>, margin: number, least: number, layoutKey: unknown): number {
  const [space, setSpace] = useState(least);
  useLayoutEffect(() => {
    const update = () => {
      const el = ref.current;
      if (el) setSpace(spaceToWindowBottom(el.getBoundingClientRect().top, margin, least));
    };
    update();
    window.addEventListener("resize", update);
    return () => window.removeEventListener("resize", update);
  }, [ref, margin, least, layoutKey]);
  return space;
}
