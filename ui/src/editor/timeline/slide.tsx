// The layers that follow the horizontal view. The timeline sets their
// transform on each view step; their content stays as it was drawn.
import { createContext, useCallback, useContext, type ReactNode } from "react";

export class SlideHub {
  transform = "";
  private readonly els = new Set<HTMLElement>();
  set(transform: string): void {
    if (transform === this.transform) return;
    this.transform = transform;
    for (const el of this.els) el.style.transform = transform;
  }
  attach(el: HTMLElement): () => void {
    this.els.add(el);
    el.style.transform = this.transform;
    return () => void this.els.delete(el);
  }
}

export const SlideContext = createContext<SlideHub | null>(null);

/** A layer placed from the band's origin, moved and scaled with the view; as tall as its row unless given a height. */
export function Slide({ children, className, height }: { children?: ReactNode; className?: string; height?: number }) {
  const hub = useContext(SlideContext);
  const ref = useCallback((el: HTMLDivElement | null) => (el && hub ? hub.attach(el) : undefined), [hub]);
  return (
    <div ref={ref} className={`qn-tl__slide${className ? ` ${className}` : ""}`} data-slide style={height === undefined ? undefined : { bottom: "auto", height }}>
      {children}
    </div>
  );
}
