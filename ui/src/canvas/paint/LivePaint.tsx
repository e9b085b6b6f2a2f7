// The running stroke's surface on the board, over the items.
import { useEffect, useRef } from "react";
import { useSlice } from "../../core/store/observable";
import { livePaint } from "./live";

export function LivePaint() {
  const surface = useSlice(livePaint, (s) => s.surface);
  const holder = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = holder.current;
    if (!el || !surface) return;
    const c = surface.canvas;
    if (c.parentElement !== el) {
      el.replaceChildren(c);
      Object.assign(c.style, { position: "absolute", left: "0", top: "0", width: "100%", height: "100%", pointerEvents: "none" });
    }
  }, [surface]);
  if (!surface) return null;
  const { box, hides } = surface;
  return (
    <>
      {hides && <style>{`.cv-items [data-item="${CSS.escape(hides)}"] > * { visibility: hidden; }`}</style>}
      <div ref={holder} className="cv-livepaint" data-live-paint style={{ position: "absolute", left: box.x, top: box.y, width: box.w, height: box.h, pointerEvents: "none" }} />
    </>
  );
}
