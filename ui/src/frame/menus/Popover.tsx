// A popover at an anchor rectangle: under it, or above it when it does not
// fit below and there is more room above; inside the window, at most 70 % of
// its height and scrolling. A press outside (popover children excepted) or
// Escape closes it.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import "./menus.css";

export interface AnchorRect {
  left: number;
  top: number;
  bottom: number;
  width?: number;
}

export interface PopoverProps {
  rect: AnchorRect;
  width?: number;
  onClose(): void;
  children: ReactNode;
}

const GAP = 4;
const EDGE = 8;

/** Where the box goes for its measured height. */
export function popoverPlace(rect: AnchorRect, width: number, height: number, win = { w: window.innerWidth, h: window.innerHeight }) {
  const maxH = Math.round(win.h * 0.7);
  const h = Math.min(height, maxH);
  const below = win.h - rect.bottom - GAP - EDGE;
  const above = rect.top - GAP - EDGE;
  const top = h <= below || below >= above ? rect.bottom + GAP : Math.max(EDGE, rect.top - GAP - h);
  const left = Math.max(EDGE, Math.min(rect.left, win.w - width - EDGE));
  return { top: Math.min(top, Math.max(EDGE, win.h - EDGE - h)), left, maxHeight: maxH };
}

export function Popover({ rect, width = 240, onClose, children }: PopoverProps) {
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState(() => popoverPlace(rect, width, 0));
  useLayoutEffect(() => {
    setPlace(popoverPlace(rect, width, box.current?.scrollHeight ?? 0));
  }, [rect.left, rect.top, rect.bottom, width]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    const away = (e: Event) => {
      const target = e.target instanceof Element ? e.target : null;
      if (target && (box.current?.contains(target) || target.closest("[data-popover-child]"))) return;
      onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      onClose();
    };
    window.addEventListener("mousedown", away, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("mousedown", away, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [onClose]);
  return createPortal(
    <div ref={box} className="qn-popover" data-popover style={{ width, top: place.top, left: place.left, maxHeight: place.maxHeight }}>
      {children}
    </div>,
    document.body,
  );
}
