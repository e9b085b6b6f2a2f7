// The tree chooser's graph view laid out from left to right: every leaf takes
// a row, a parent sits midway between its first and last child, and each
// column starts one node and one gap further right.
export const NODE_W = 168;
export const NODE_H = 40;
export const ROW_GAP = 12;
export const COL_GAP = 62;
export const CURVE_PULL = 31;
export const ZOOM_STEP = 1.12;
export const ZOOM_MIN = 0.25;
export const ZOOM_MAX = 2.5;

export interface GraphNode {
  id: string;
  children: readonly GraphNode[];
}

export interface PlacedNode {
  id: string;
  x: number;
  y: number;
  depth: number;
}

export interface GraphLink {
  from: string;
  to: string;
  /** An SVG path: a cubic curve from the parent's right edge to the child's left edge. */
  d: string;
}

export interface GraphLayout {
  nodes: PlacedNode[];
  links: GraphLink[];
  width: number;
  height: number;
}

export function layoutGraph(roots: readonly GraphNode[]): GraphLayout {
  const nodes: PlacedNode[] = [];
  const links: GraphLink[] = [];
  let row = 0;
  let deepest = 0;
  const place = (node: GraphNode, depth: number): PlacedNode => {
    deepest = Math.max(deepest, depth);
    const x = depth * (NODE_W + COL_GAP);
    let y: number;
    const kids = node.children.map((c) => place(c, depth + 1));
    if (kids.length === 0) {
      y = row * (NODE_H + ROW_GAP);
      row += 1;
    } else {
      y = (kids[0]!.y + kids[kids.length - 1]!.y) / 2;
    }
    const placed = { id: node.id, x, y, depth };
    nodes.push(placed);
    for (const kid of kids) links.push({ from: node.id, to: kid.id, d: curve(placed, kid) });
    return placed;
  };
  for (const r of roots) place(r, 0);
  return { nodes, links, width: (deepest + 1) * NODE_W + deepest * COL_GAP, height: Math.max(0, row * (NODE_H + ROW_GAP) - ROW_GAP) };
}

function curve(parent: PlacedNode, child: PlacedNode): string {
  const x1 = parent.x + NODE_W;
  const y1 = parent.y + NODE_H / 2;
  const x2 = child.x;
  const y2 = child.y + NODE_H / 2;
  return `M${x1} ${y1} C${x1 + CURVE_PULL} ${y1} ${x2 - CURVE_PULL} ${y2} ${x2} ${y2}`;
}

export interface Camera {
  x: number;
  y: number;
  scale: number;
}

export const START_CAMERA: Camera = { x: 20, y: 20, scale: 1 };

/** One wheel step of zoom around the pointer (px, py in view coordinates). */
export function zoomAt(cam: Camera, px: number, py: number, zoomIn: boolean): Camera {
  const scale = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoomIn ? cam.scale * ZOOM_STEP : cam.scale / ZOOM_STEP));
  const k = scale / cam.scale;
  return { scale, x: px - (px - cam.x) * k, y: py - (py - cam.y) * k };
}
