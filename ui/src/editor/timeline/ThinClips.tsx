// The clips of a lane too narrow for anything but their box, drawn on one
// canvas across the band: a long composition seen whole costs a picture a
// lane instead of an element per clip. A press on it is taken by the lane
// as a press on the clip under the pointer.
import { useLayoutEffect, useRef } from "react";
import { clipLength } from "../../montage";
import type { TimelineClip } from "../../montage/clip";
import type { SlideLay } from "./geometry";
import { labelColour } from "./labels";

// As the clip boxes are drawn (timeline.css): fill and edge by kind.
const LOOK = {
  media: ["#3c5d8c", "#5a8fd9"],
  gen: ["#5a4a8c", "#9277d6"],
  audio: ["#2f5a44", "#5fae6a"],
} as const;

export function ThinClips({ clips, lay, height, audio }: { clips: readonly TimelineClip[]; lay: SlideLay; height: number; audio: boolean }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const width = Math.max(1, Math.ceil(lay.x1 - lay.x0));
  const h = Math.max(1, height - 2);
  useLayoutEffect(() => {
    const el = ref.current;
    // The test DOM has no 2D context.
    const g = el?.getContext?.("2d");
    if (!el || !g) return;
    const k = window.devicePixelRatio || 1;
    el.width = Math.ceil(width * k);
    el.height = Math.ceil(h * k);
    g.setTransform(k, 0, 0, k, 0, 0);
    g.clearRect(0, 0, width, h);
    for (const c of clips) {
      const [fill, edge] = LOOK[c.gen ? "gen" : audio ? "audio" : "media"];
      const x = c.at * lay.zoom - lay.x0;
      const w = Math.max(2, clipLength(c) * lay.zoom);
      g.fillStyle = labelColour(c.color) ?? edge;
      g.fillRect(x, 0, w, h);
      if (w > 2) {
        g.fillStyle = fill;
        g.fillRect(x + 1, 1, w - 2, h - 2);
      }
    }
  }, [clips, lay, width, h, audio]);
  return <canvas ref={ref} className="qn-tl__thin" data-thin-clips={clips.length} style={{ left: lay.x0 - lay.origin, width, height: h }} />;
}
