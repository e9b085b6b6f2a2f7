// The layers that follow the horizontal view. The timeline sets their
// transform on each view step; their content stays as it was drawn.
import { createContext, useCallback, useContext, useSyncExternalStore, type ReactNode } from "react";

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

  // Where the view's left edge cuts the clips it cuts, in each clip's own pixels. A step tells only
  // the clips whose cut changed, so the lanes are not drawn again to keep one label in view.
  private cuts = new Map<string, number>();
  private readonly cutWatch = new Map<string, Set<() => void>>();
  setCuts(next: Map<string, number>): void {
    const was = this.cuts;
    this.cuts = next;
    for (const [id, at] of next) if (was.get(id) !== at) this.tell(id);
    for (const id of was.keys()) if (!next.has(id)) this.tell(id);
  }
  cutOf(id: string): number {
    return this.cuts.get(id) ?? 0;
  }
  watchCut(id: string, fn: () => void): () => void {
    let set = this.cutWatch.get(id);
    if (!set) this.cutWatch.set(id, (set = new Set()));
    set.add(fn);
    return () => {
      set.delete(fn);
      if (!set.size) this.cutWatch.delete(id);
    };
  }
  private tell(id: string): void {
    for (const fn of this.cutWatch.get(id) ?? []) fn();
  }
}

export const SlideContext = createContext<SlideHub | null>(null);

const NO_WATCH = () => () => undefined;

/** How far into the clip the view's left edge cuts it, in its own pixels; 0 when it does not. */
export function useEdgeCut(id: string): number {
  const hub = useContext(SlideContext);
  const watch = useCallback((fn: () => void) => hub!.watchCut(id, fn), [hub, id]);
  return useSyncExternalStore(hub ? watch : NO_WATCH, () => hub?.cutOf(id) ?? 0);
}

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
