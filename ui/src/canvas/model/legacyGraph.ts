// Older boards kept their generation graph apart from the items, as
// `gen` {nodes, edges}. Each node becomes an item of the board: prompts and
// models "gen" items, references the picture they name or a new picture,
// and the edges into a model node its inputs.
import { num, text } from "./readers";
import type { CanvasDoc, CanvasItem } from "./types";

const isRec = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const idText = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : null);

const NODE_W = 230;
const NODE_H = 132;
const PICTURE = 240;

/** The board with its legacy graph turned into items and the `gen` key gone; the same board without one. */
export function migrateLegacyGraph(doc: CanvasDoc): CanvasDoc {
  if (!("gen" in doc)) return doc;
  const { gen, ...rest } = doc;
  if (!isRec(gen)) return { ...rest, items: doc.items };
  const nodes = Array.isArray(gen.nodes) ? gen.nodes.filter(isRec) : [];
  const edges = Array.isArray(gen.edges) ? gen.edges.filter(isRec) : [];
  const prefix = `g${JSON.stringify(gen).length}-`;
  const taken = new Set(doc.items.map((i) => i.id));
  let counter = 0;
  const nextId = (): string => {
    let id: string;
    do id = `${prefix}${++counter}`;
    while (taken.has(id));
    taken.add(id);
    return id;
  };
  const mapped = new Map<string, string>();
  const made: CanvasItem[] = [];
  for (const node of nodes) {
    const kind = text(node.type) || text(node.kind);
    const key = idText(node.id);
    const x = Math.round(num(node.x, 0));
    const y = Math.round(num(node.y, 0));
    let item: CanvasItem | null = null;
    if (kind === "prompt") {
      item = { id: nextId(), type: "gen", kind: "prompt", x, y, w: NODE_W, h: NODE_H, parentId: null, text: text(node.text), provider: "", opts: null, inputs: [] };
    } else if (kind === "model") {
      item = { id: nextId(), type: "gen", kind: "model", x, y, w: NODE_W, h: NODE_H, parentId: null, text: "", provider: text(node.provider), opts: isRec(node.opts) ? node.opts : null, inputs: [] };
    } else if (kind === "reference") {
      const target = idText(node.itemId);
      if (target !== null && doc.items.some((i) => i.id === target)) {
        if (key !== null) mapped.set(key, target);
        continue;
      }
      if (text(node.src) === "") continue;
      item = { id: nextId(), type: "img", src: text(node.src), x, y, w: PICTURE, h: PICTURE, flip: 1, rot: 0, parentId: null };
      const label = text(node.label);
      if (label !== "") item.name = label;
    }
    if (!item) continue;
    if (key !== null) mapped.set(key, item.id);
    made.push(item);
  }
  for (const edge of edges) {
    const from = mapped.get(idText(edge.source ?? edge.from) ?? "");
    const to = mapped.get(idText(edge.target ?? edge.to) ?? "");
    const model = made.find((m) => m.id === to && m.type === "gen" && m.kind === "model");
    if (!from || !model) continue;
    const inputs = model.inputs as string[];
    if (!inputs.includes(from)) inputs.push(from);
  }
  return { ...rest, items: [...doc.items, ...made] };
}
