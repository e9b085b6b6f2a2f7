// A busy week's all-day band holds hundreds of lanes: only those near the
// band's view are drawn, the others keep their rows, so the band scrolls as
// if all were there. Where the page is not laid out every lane is drawn.
import { useEffect, useState, type RefObject } from "react";
import { watchScroll } from "./watchScroll";
import { lanesNear, type LaneRange } from "./weekModel";

// The band's view assumed before it is laid out.
const FIRST_VIEW_PX = 600;
const EVERY_LANE: LaneRange = { from: 0, to: Infinity };

export function useBandLanes(band: RefObject<HTMLElement | null>): LaneRange {
  const laidOut = typeof ResizeObserver !== "undefined";
  const [range, setRange] = useState(() => lanesNear(0, FIRST_VIEW_PX));
  useEffect(() => {
    const el = band.current;
    if (!laidOut || !el) return;
    return watchScroll(el, () => {
      const next = lanesNear(el.scrollTop, el.clientHeight);
      setRange((r) => (r.from === next.from && r.to === next.to ? r : next));
    });
  }, [laidOut, band]);
  return laidOut ? range : EVERY_LANE;
}
