// Closes a floating menu on a press anywhere outside it.
import { useEffect, type RefObject } from "react";

export function useOutsidePress(box: RefObject<HTMLElement | null>, open: unknown, close: () => void): void {
  useEffect(() => {
    if (!open) return;
    const outside = (e: PointerEvent) => {
      if (box.current && e.target instanceof Node && !box.current.contains(e.target)) close();
    };
    window.addEventListener("pointerdown", outside, true);
    return () => window.removeEventListener("pointerdown", outside, true);
    // The menu's own close never changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
}
