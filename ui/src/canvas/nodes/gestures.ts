// The graph's gestures on the board: a wire drawn from a port (or from an
// item with Alt and the right button), the knife, removing a wire, and a
// node dropped onto a wire. Only a wire that passes validation is stored.
import type { BoardEditor } from "../board/editor";
import type { Gesture, Marks, Pointer } from "../board/gestures";
import { itemBox } from "../model/readers";
import type { CanvasItem, Point } from "../model/types";
import { cvText } from "../texts";
import { nodeCatalogue } from "./catalogue";
import { insertIntoWire, makeRoom, removeInput, replaceAt, addInput } from "./edits";
import { afterWires } from "./renumber";
import { graphUi } from "./graphState";
import { indexOf, inputSlots, type Index } from "./inputs";
import { imageSource, inputsOf, isNode, kindOf, scaleOf } from "./node";
import { addElements } from "./elementAdd";
import { boardAddHost } from "./elementHost";
import { groupOnRelease } from "./groups";
import { withSubtrees } from "../board/transform";
import { refusalText, validateWire } from "./validate";
import { boardWires, inPort, outPort, startPoint, wireSamples, wiresCut } from "./wires";

/** Screen pixels a press may wander and still be a click. */
const CLICK_PX = 4;
const DOUBLE_MS = 400;
export const FLASH_MS = 420;

export interface Port {
  id: string;
  side: "in" | "out";
  slot: number;
}

export function parsePort(v: string | undefined): Port | null {
  const [id, side, slot] = (v ?? "").split("|");
  if (!id || (side !== "in" && side !== "out")) return null;
  return { id, side, slot: Math.max(0, Math.round(Number(slot) || 0)) };
}

const visibleItem = (i: CanvasItem): boolean => i.hidden !== true;

/** The topmost item under a board point, nodes before the rest; and the input slot when the point is on one. */
export function itemAt(items: readonly CanvasItem[], at: Point, index: Index = indexOf(items)): { id: string; slot: number | null } | null {
  for (let i = items.length - 1; i >= 0; i--) {
    const n = items[i]!;
    if (!isNode(n) || !visibleItem(n)) continue;
    const slots = inputSlots(n, index);
    const r = 9 * scaleOf(n);
    for (let s = 0; s < slots.length; s++) {
      const p = inPort(n, s, index);
      if (Math.hypot(p.x - at.x, p.y - at.y) <= r) return { id: n.id, slot: s };
    }
    const b = itemBox(n);
    if (at.x >= b.x && at.x <= b.x + b.w && at.y >= b.y && at.y <= b.y + b.h) return { id: n.id, slot: null };
  }
  for (let i = items.length - 1; i >= 0; i--) {
    const n = items[i]!;
    if (isNode(n) || !visibleItem(n) || n.type === "group" || n.type === "frame" || n.type === "stroke") continue;
    const b = itemBox(n);
    if (at.x >= b.x && at.x <= b.x + b.w && at.y >= b.y && at.y <= b.y + b.h) return { id: n.id, slot: null };
  }
  return null;
}

export type WireOutcome = { items: CanvasItem[] } | { refused: string } | { element: { node: string; item: string } } | null;

/** A board picture (not a node) that an elements node takes into its active set. */
export function pictureForElements(items: readonly CanvasItem[], itemId: string, nodeId: string, index: Index = indexOf(items)): boolean {
  const item = index.get(itemId);
  const node = index.get(nodeId);
  return !!item && !!node && item.id !== node.id && !isNode(item) && item.type !== "comment" && isNode(node) && kindOf(node) === "elements" && imageSource(item, nodeCatalogue()) !== null;
}

/**
 * The board after a wire drawn from `from` and released at `at`: null when
 * nothing is there, the refusal when validation refuses.
 */
export function releaseWire(items: readonly CanvasItem[], from: Port, at: Point): WireOutcome {
  const index = indexOf(items);
  const hit = itemAt(items, at, index);
  if (!hit) return null;
  const cat = nodeCatalogue();
  const [source, target, slot] = from.side === "out" ? [from.id, hit.id, hit.slot] : [hit.id, from.id, from.slot];
  if (pictureForElements(items, source, target, index)) return { element: { node: target, item: source } };
  const refusal = validateWire(source, target, items, cat, index);
  if (refusal) return { refused: refusalText(refusal) };
  const held = slot !== null && inputSlots(index.get(target)!, index)[slot]?.id;
  const next = held ? replaceAt(items, target, source, slot!, index) : addInput(items, target, source);
  return { items: afterWires(items, next, cat) };
}

function wireGesture(ed: BoardEditor, p: Pointer, from: Port, start: Point): Gesture {
  const fixed = start;
  const setDraft = (q: Pointer) => {
    const pt = { x: q.bx, y: q.by };
    graphUi.setState({ board: ed.viewKey, draft: from.side === "out" ? { a: fixed, b: pt } : { a: pt, b: fixed } });
  };
  setDraft(p);
  const clear = () => graphUi.setState({ draft: null });
  return {
    kind: "wire",
    move: setDraft,
    end(q) {
      clear();
      if (Math.hypot(q.sx - p.sx, q.sy - p.sy) <= CLICK_PX) return clickPort(ed, from);
      const doc = ed.doc();
      const out = releaseWire(doc.items, from, { x: q.bx, y: q.by });
      if (!out) return;
      if ("refused" in out) return ed.warn(out.refused);
      if ("element" in out) return addBoardPicture(ed, out.element.node, out.element.item);
      ed.board.commit({ ...doc, items: out.items });
    },
    cancel: clear,
  };
}

let lastClick: { port: string; at: number } | null = null;

/** A double click on an occupied input removes that input. */
function clickPort(ed: BoardEditor, port: Port): void {
  const key = `${port.id}|${port.side}|${port.slot}`;
  const now = Date.now();
  const double = lastClick?.port === key && now - lastClick.at <= DOUBLE_MS;
  lastClick = double ? null : { port: key, at: now };
  if (!double || port.side !== "in") return;
  const doc = ed.doc();
  const index = indexOf(doc.items);
  const node = index.get(port.id);
  const held = node ? inputSlots(node, index)[port.slot]?.id : null;
  if (held) ed.board.commit({ ...doc, items: afterWires(doc.items, removeInput(doc.items, port.id, held), nodeCatalogue()) });
}

function cutMessage(n: number): string {
  return n === 1 ? cvText("node.cut_one") : cvText("node.cut_n", n);
}

/** Removes the given wires; answers how many went. */
export function cutWires(items: readonly CanvasItem[], ids: readonly string[]): CanvasItem[] {
  let out = [...items];
  for (const id of ids) {
    const [from, to] = id.split(">");
    if (from && to) out = removeInput(out, to, from);
  }
  return afterWires(items, out, nodeCatalogue());
}

function knifeGesture(ed: BoardEditor, p: Pointer): Gesture {
  const stroke: Point[] = [{ x: p.bx, y: p.by }];
  graphUi.setState({ board: ed.viewKey, knife: [...stroke] });
  const clear = () => graphUi.setState({ knife: null });
  return {
    kind: "knife",
    move(q) {
      stroke.push({ x: q.bx, y: q.by });
      graphUi.setState({ knife: [...stroke] });
    },
    end() {
      clear();
      const doc = ed.doc();
      const cut = wiresCut(boardWires(doc.items, nodeCatalogue(), visibleItem), stroke);
      if (!cut.length) return;
      ed.board.commit({ ...doc, items: cutWires(doc.items, cut.map((w) => w.id)) });
      ed.warn(cutMessage(cut.length));
    },
    cancel: clear,
  };
}

/** The graph's share of the board's presses; undefined leaves the press to the board. */
export function graphPress(ed: BoardEditor, p: Pointer, button: number, marks: Marks): Gesture | null | undefined {
  const s = ed.ui.getState();
  if (s.tool !== "select") return undefined;
  const items = ed.doc().items;
  const index = indexOf(items);
  if (marks.genwire && (button === 2 || (button === 0 && (p.alt || p.mod)))) {
    const doc = ed.doc();
    ed.board.commit({ ...doc, items: cutWires(doc.items, [marks.genwire]) });
    return null;
  }
  if (marks.genport && button === 0) {
    const port = parsePort(marks.genport);
    const node = port ? index.get(port.id) : undefined;
    if (!port || !node) return undefined;
    return wireGesture(ed, p, port, port.side === "out" ? outPort(node, index) : inPort(node, port.slot, index));
  }
  if (button === 2 && p.alt && marks.item) {
    const item = index.get(marks.item);
    if (item && kindOf(item) !== "worldlabs") return wireGesture(ed, p, { id: item.id, side: "out", slot: 0 }, startPoint(item, index));
  }
  if (p.mod && !marks.item && !marks.genport && (button === 0 || button === 2) && boardWires(items, nodeCatalogue()).length > 0) return knifeGesture(ed, p);
  return undefined;
}

/** A lone node without inputs dropped onto a wire goes into it, and the graph makes room around it. */
export function dropIntoWire(items: readonly CanvasItem[], ids: readonly string[]): { items: CanvasItem[]; node: string } | null {
  if (ids.length !== 1) return null;
  const index = indexOf(items);
  const n = index.get(ids[0]!);
  if (!isNode(n) || kindOf(n) === "model" || inputsOf(n).length > 0) return null;
  const b = itemBox(n);
  const c = { x: b.x + b.w / 2, y: b.y + b.h / 2 };
  const reach = Math.max(30, b.h / 2);
  const cat = nodeCatalogue();
  for (const w of boardWires(items, cat, visibleItem, index)) {
    if (w.from === n.id || w.to === n.id) continue;
    if (!wireSamples(w.a, w.b).some((s) => Math.hypot(s.x - c.x, s.y - c.y) <= reach)) continue;
    const out = insertIntoWire(items, n.id, w.from, w.to, cat);
    if (!Array.isArray(out)) continue;
    return { items: makeRoom(afterWires(items, out, cat), n.id), node: n.id };
  }
  return null;
}

/** A board item added as an element of the node's active set; the outcome is shown as a message. */
function addBoardPicture(ed: BoardEditor, nodeId: string, itemId: string): void {
  const items = ed.doc().items;
  const item = items.find((i) => i.id === itemId);
  if (!item) return;
  void addElements(boardAddHost(ed, nodeId), { kind: "item", item, items }).then((note) => ed.warn(note));
}

/** The elements node under the point that takes the one moved picture, if any. */
export function elementsDropTarget(items: readonly CanvasItem[], ids: readonly string[], at: Point): string | null {
  if (ids.length !== 1) return null;
  const index = indexOf(items);
  const hit = itemAt(items, at, index);
  return hit && pictureForElements(items, ids[0]!, hit.id, index) ? hit.id : null;
}

/** One picture moved onto an elements node goes into its set; the move itself is taken back. */
export function graphTakesDrop(ed: BoardEditor, ids: readonly string[], at: Point): boolean {
  const node = elementsDropTarget(ed.doc().items, ids, at);
  if (!node) return false;
  // After the board has put the picture back where it was.
  queueMicrotask(() => addBoardPicture(ed, node, ids[0]!));
  return true;
}

let flashTimer: ReturnType<typeof setTimeout> | null = null;

/** The board after a move's release: nodes join or leave node groups, and a lone node may go into a wire. */
export function releaseMove(items: readonly CanvasItem[], ids: readonly string[], at: Point): { items: CanvasItem[]; inserted: string | null } | null {
  const grouped = groupOnRelease(items, ids, at, withSubtrees(items, ids));
  const base = grouped ?? [...items];
  const wired = dropIntoWire(base, ids);
  if (!wired && !grouped) return null;
  return { items: wired?.items ?? base, inserted: wired?.node ?? null };
}

export function graphMoved(ed: BoardEditor, ids: readonly string[], at: Point): void {
  const doc = ed.doc();
  const out = releaseMove(doc.items, ids, at);
  if (!out) return;
  // These belong to the move's undo step.
  ed.board.commit({ ...doc, items: out.items }, { follows: true });
  if (!out.inserted) return;
  graphUi.setState({ board: ed.viewKey, flash: out.inserted });
  if (flashTimer) clearTimeout(flashTimer);
  flashTimer = setTimeout(() => graphUi.setState({ flash: null }), FLASH_MS);
}
