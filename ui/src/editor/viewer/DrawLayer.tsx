// The drawing tools' gestures over the viewer's frame: a click for a title,
// a dragged box for a shape or a mask, clicks for the pen's path (closed by
// a click on its first point or by the contour key, left open by Escape).
import { useLayoutEffect, useRef, useState } from "react";
import { hotkeyMatches } from "../../frame";
import { startsGesture } from "./handleMath";
import { CLOSE_PX, closesPath, type DrawGesture, type DrawTool } from "./drawTools";

type Pt = { x: number; y: number };

export interface DrawLayerProps {
  tool: DrawTool;
  /** Screen pixels per composition pixel. */
  k: number;
  w: number;
  h: number;
  onDone: (g: DrawGesture) => void;
  onLeave: () => void;
}

/** Pointer travel under this many screen pixels is a click. */
const CLICK_PX = 3;

export function DrawLayer({ tool, k, w, h, onDone, onLeave }: DrawLayerProps) {
  const [box, setBox] = useState<{ from: Pt; to: Pt } | null>(null);
  const [path, setPath] = useState<Pt[]>([]);
  const [hover, setHover] = useState<Pt | null>(null);
  const live = useRef({ path, onDone, onLeave });
  live.current = { path, onDone, onLeave };

  useLayoutEffect(() => {
    const key = (e: KeyboardEvent) => {
      const pts = live.current.path;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        if (pts.length >= 2) live.current.onDone({ kind: "path", points: pts, closed: false });
        if (pts.length) setPath([]);
        else live.current.onLeave();
      } else if (pts.length >= 3 && hotkeyMatches(e, "edit.contour")) {
        e.preventDefault();
        e.stopPropagation();
        live.current.onDone({ kind: "path", points: pts, closed: true });
        setPath([]);
      }
    };
    window.addEventListener("keydown", key, true);
    return () => window.removeEventListener("keydown", key, true);
  }, []);
  useLayoutEffect(() => setPath([]), [tool]);

  const at = (el: Element, e: { clientX: number; clientY: number }): Pt => {
    const r = el.getBoundingClientRect();
    return { x: (e.clientX - r.left) / k, y: (e.clientY - r.top) / k };
  };

  const down = (e: React.PointerEvent<HTMLDivElement>) => {
    if (!startsGesture(e, false)) return;
    e.preventDefault();
    e.stopPropagation();
    const el = e.currentTarget;
    const from = at(el, e);
    const start = { x: e.clientX, y: e.clientY };
    if (tool === "pen") {
      if (closesPath(path, from, k)) (onDone({ kind: "path", points: path, closed: true }), setPath([]));
      // The second press of a double click lands on the point just set.
      else if (!path.length || Math.hypot(path[path.length - 1]!.x - from.x, path[path.length - 1]!.y - from.y) * k >= CLICK_PX) setPath([...path, from]);
      return;
    }
    const move = (m: PointerEvent) => tool !== "text" && setBox({ from, to: at(el, m) });
    const up = (u: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up, true);
      setBox(null);
      const click = Math.hypot(u.clientX - start.x, u.clientY - start.y) < CLICK_PX;
      if (tool === "text") onDone({ kind: "click", at: from });
      else if (!click) onDone({ kind: "box", from, to: at(el, u) });
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up, true);
  };

  const rubber = box && { left: Math.min(box.from.x, box.to.x) * k, top: Math.min(box.from.y, box.to.y) * k, width: Math.abs(box.to.x - box.from.x) * k, height: Math.abs(box.to.y - box.from.y) * k };
  const round = tool === "ellipse" || tool === "maskEllipse";
  const line = [...path, ...(hover && path.length ? [hover] : [])].map((p) => `${p.x * k},${p.y * k}`).join(" ");
  return (
    <div
      className={`qn-draw qn-draw--${tool === "text" ? "text" : "cross"}`}
      data-draw-tool={tool}
      data-pen-points={tool === "pen" ? path.length : undefined}
      onPointerDown={down}
      onPointerMove={(e) => tool === "pen" && path.length > 0 && setHover(at(e.currentTarget, e))}
      onDoubleClick={(e) => {
        if (tool !== "pen" || path.length < 2) return;
        e.stopPropagation();
        onDone({ kind: "path", points: path, closed: false });
        setPath([]);
      }}
    >
      {rubber && <div className="qn-draw__box" data-draw-box style={{ ...rubber, borderRadius: round ? "50%" : undefined }} />}
      {tool === "pen" && path.length > 0 && (
        <svg className="qn-draw__pen" width={w * k} height={h * k}>
          <polyline points={line} />
          {path.map((p, i) => (
            <rect key={i} x={p.x * k - 3} y={p.y * k - 3} width={6} height={6} className={i === 0 && path.length >= 3 ? "is-first" : undefined} />
          ))}
          {path.length >= 3 && <circle cx={path[0]!.x * k} cy={path[0]!.y * k} r={CLOSE_PX} className="qn-draw__close" />}
        </svg>
      )}
    </div>
  );
}
