// What the frame's popovers and menus share on top of the positioning library.
import { useEffect, useRef } from "react";
import type { VirtualElement } from "@floating-ui/react";

/** A reference box with no element behind it: an anchor rectangle or a pointer position. */
export function virtualAt(x: number, y: number, width = 0, height = 0): VirtualElement {
  const box = { x, y, left: x, top: y, width, height, right: x + width, bottom: y + height };
  return { getBoundingClientRect: () => ({ ...box, toJSON: () => box }) };
}

/** Escape closes the layer before any other key handler sees it. */
export function useEscapeFirst(onClose: () => void): void {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      close.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
}
