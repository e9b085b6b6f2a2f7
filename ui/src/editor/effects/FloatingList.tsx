// A list dropped from a field, drawn over the panels so that a scrolling
// panel's edge does not cut it; it follows the field while anything scrolls.
import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { listPlace, type ListPlace } from "./floatingList";

export function FloatingList({ anchor, className, children }: { anchor: RefObject<HTMLElement | null>; className: string; children: ReactNode }) {
  const list = useRef<HTMLUListElement>(null);
  const [place, setPlace] = useState<ListPlace | null>(null);
  useLayoutEffect(() => {
    const measure = () => {
      const a = anchor.current?.getBoundingClientRect();
      const l = list.current;
      if (!a || !l) return;
      const next = listPlace(a, l.scrollHeight, { width: window.innerWidth, height: window.innerHeight });
      // The same place keeps the same state, or each render would measure and render again.
      setPlace((was) => (was && JSON.stringify(was) === JSON.stringify(next) ? was : next));
    };
    measure();
    window.addEventListener("scroll", measure, true);
    window.addEventListener("resize", measure);
    return () => {
      window.removeEventListener("scroll", measure, true);
      window.removeEventListener("resize", measure);
    };
  }, [anchor, children]);
  const style = place
    ? { position: "fixed" as const, left: place.left, width: place.width, top: place.top, bottom: place.bottom, maxHeight: place.maxHeight, overflowY: "auto" as const }
    : { position: "fixed" as const, visibility: "hidden" as const };
  return (
    <ul ref={list} className={className} role="listbox" style={style} data-list-side={place ? (place.top !== undefined ? "below" : "above") : undefined}>
      {children}
    </ul>
  );
}
