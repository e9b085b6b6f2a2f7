// A board reference dropped from the space-board picker: a view of a task's
// or note's canvas page, placed 480 × 340 at the drop point. A view of the
// same page already on the board is shown instead; an object with several
// canvas pages first asks which one.
import type { CanvasDoc, CanvasItem, Point } from "../model/types";

export const BOARD_ITEM = { w: 480, h: 340 };

export interface BoardPage {
  id: string;
  name: string;
}

export interface BoardRef {
  refKind: "task" | "note";
  refId: string;
  /** The page chosen in the picker; absent when the whole object was dragged. */
  pageTabId?: string | null;
  pages?: BoardPage[];
}

/** The picker's payload, or null for anything else. */
export function parseBoardRef(raw: string): BoardRef | null {
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  if ((o.refKind !== "task" && o.refKind !== "note") || typeof o.refId !== "string" || o.refId === "") return null;
  const ref: BoardRef = { refKind: o.refKind, refId: o.refId };
  if (typeof o.pageTabId === "string" || o.pageTabId === null) ref.pageTabId = o.pageTabId;
  if (Array.isArray(o.pages)) {
    ref.pages = o.pages
      .filter((p): p is Record<string, unknown> => !!p && typeof p === "object" && typeof (p as { id?: unknown }).id === "string")
      .map((p) => ({ id: p.id as string, name: typeof p.name === "string" ? p.name : "" }));
  }
  return ref;
}

export type BoardRefDrop = { kind: "show"; id: string } | { kind: "add"; item: CanvasItem } | { kind: "ask"; pages: BoardPage[] };

/** What a dropped reference does on the board, for the page chosen (when one had to be). */
export function boardRefDrop(doc: CanvasDoc, ref: BoardRef, at: Point, id: string, chosen?: string): BoardRefDrop {
  const pages = ref.pages ?? [];
  if (chosen === undefined && ref.pageTabId === undefined && pages.length > 1) return { kind: "ask", pages };
  const page = chosen ?? (ref.pageTabId !== undefined ? ref.pageTabId : (pages[0]?.id ?? null));
  const there = doc.items.find((i) => i.type === "board" && i.refKind === ref.refKind && i.refId === ref.refId && (i.pageTabId ?? null) === page);
  if (there) return { kind: "show", id: there.id };
  return {
    kind: "add",
    item: { id, type: "board", refKind: ref.refKind, refId: ref.refId, pageTabId: page, x: Math.round(at.x - BOARD_ITEM.w / 2), y: Math.round(at.y - BOARD_ITEM.h / 2), ...BOARD_ITEM },
  };
}
