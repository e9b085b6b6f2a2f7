// The geometry of review drawings, as one self-contained function that uses
// no outside names: the session view draws with it, and a file that carries
// the review embeds its source text to draw the same shapes.

export interface KitShape {
  kind: string;
  pts: Array<[number, number]>;
  w?: number;
  color?: string;
  op?: number;
  hard?: number;
}

export interface ShapeKit {
  px(w: number | undefined): number;
  isFreehand(kind: string): boolean;
  brushSigma(w: number | undefined, hard: number | undefined): number;
  headLen(shape: KitShape, scale: number): number;
  shapeD(shape: KitShape, width: number, height: number, scale: number): string;
  arrowHeadD(shape: KitShape, width: number, height: number, scale: number): string;
  strokeOf(shape: KitShape): { color: string; width: number; opacity: number };
  strokedKinds: string[];
  pinLabel(n: number | null | undefined, edit?: number | null): string;
  REGION_FILL: number;
  PIN_R: number;
  PIN_RING: string;
  PIN_RING_W: number;
  PIN_FONT: number;
  PIN_WEIGHT: number;
  PIN_TEXT: string;
  TEXT_FONT: string;
  TEXT_WEIGHT: number;
  TEXT_SIZE: number;
}

export function shapeKit(): ShapeKit {
  const px = (w: number | undefined): number => Math.max(0.5, w || 1);
  const isFreehand = (kind: string): boolean => kind === "pencil" || kind === "brush" || kind === "region";
  const one = (n: number): string => String(Math.round(n * 10) / 10);
  const headLen = (shape: KitShape, scale: number): number => Math.max(9, px(shape.w) * 3.6) * scale;
  const at = (p: [number, number], width: number, height: number): [number, number] => [p[0] * width, p[1] * height];
  function shapeD(shape: KitShape, width: number, height: number, scale: number): string {
    const pts = shape.pts || [];
    if (pts.length === 0) return "";
    if (isFreehand(shape.kind)) {
      const d = pts.map((p, i) => {
        const q = at(p, width, height);
        return (i === 0 ? "M" : "L") + one(q[0]) + " " + one(q[1]);
      });
      return d.join(" ") + (shape.kind === "region" ? " Z" : "");
    }
    if (pts.length < 2) return "";
    const a = at(pts[0]!, width, height);
    const b = at(pts[1]!, width, height);
    if (shape.kind === "line" || shape.kind === "arrow") {
      let end = b;
      if (shape.kind === "arrow") {
        const len = Math.hypot(b[0] - a[0], b[1] - a[1]);
        const cut = Math.min(len, headLen(shape, scale));
        end = len > 0 ? [b[0] - ((b[0] - a[0]) * cut) / len, b[1] - ((b[1] - a[1]) * cut) / len] : b;
      }
      return "M" + one(a[0]) + " " + one(a[1]) + " L" + one(end[0]) + " " + one(end[1]);
    }
    const x = Math.min(a[0], b[0]);
    const y = Math.min(a[1], b[1]);
    const w = Math.abs(b[0] - a[0]);
    const h = Math.abs(b[1] - a[1]);
    if (shape.kind === "rect") return "M" + one(x) + " " + one(y) + " H" + one(x + w) + " V" + one(y + h) + " H" + one(x) + " Z";
    if (shape.kind === "ellipse") {
      const rx = w / 2;
      const ry = h / 2;
      const cy = y + ry;
      return (
        "M" + one(x) + " " + one(cy) +
        " A" + one(rx) + " " + one(ry) + " 0 1 0 " + one(x + w) + " " + one(cy) +
        " A" + one(rx) + " " + one(ry) + " 0 1 0 " + one(x) + " " + one(cy) + " Z"
      );
    }
    return "";
  }
  function arrowHeadD(shape: KitShape, width: number, height: number, scale: number): string {
    const pts = shape.pts || [];
    if (shape.kind !== "arrow" || pts.length < 2) return "";
    const a = at(pts[0]!, width, height);
    const b = at(pts[1]!, width, height);
    const len = Math.hypot(b[0] - a[0], b[1] - a[1]);
    if (len === 0) return "";
    const head = headLen(shape, scale);
    const ux = (b[0] - a[0]) / len;
    const uy = (b[1] - a[1]) / len;
    const bx = b[0] - ux * head;
    const by = b[1] - uy * head;
    const side = head * 0.55;
    return (
      "M" + one(b[0]) + " " + one(b[1]) +
      " L" + one(bx - uy * side) + " " + one(by + ux * side) +
      " L" + one(bx + uy * side) + " " + one(by - ux * side) + " Z"
    );
  }
  return {
    px,
    isFreehand,
    brushSigma: (w, hard) => px(w) * (1 - Math.min(1, Math.max(0, hard === undefined ? 0.8 : hard))) * 0.5,
    headLen,
    shapeD,
    arrowHeadD,
    strokeOf: (shape) => ({
      color: shape.color || "#FF4D4D",
      width: px(shape.w),
      opacity: Math.min(1, Math.max(0.02, shape.op === undefined ? 1 : shape.op)),
    }),
    strokedKinds: ["pencil", "brush", "region", "line", "arrow", "rect", "ellipse"],
    pinLabel: (n, edit) => (edit ? String(edit) : n ? String(n) : "•"),
    REGION_FILL: 0.28,
    PIN_R: 11,
    PIN_RING: "#00000066",
    PIN_RING_W: 1,
    PIN_FONT: 13,
    PIN_WEIGHT: 700,
    PIN_TEXT: "#fff",
    TEXT_FONT: "system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif",
    TEXT_WEIGHT: 600,
    TEXT_SIZE: 24,
  };
}

export const SHAPES: ShapeKit = shapeKit();
