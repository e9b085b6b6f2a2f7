// While a help surface is shown it owns the keyboard: every press and release
// stops at the window in the capture phase, and Escape closes the surface.
import { useEffect, useRef } from "react";

export function useKeyCapture(active: boolean, onEscape: () => void): void {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      e.stopPropagation();
      if (e.type === "keydown" && (e.key === "Escape" || e.code === "Escape")) {
        e.preventDefault();
        escape.current();
      }
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("keyup", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("keyup", onKey, true);
    };
  }, [active]);
}
