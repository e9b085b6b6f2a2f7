// What a board item of a space shows: the task's or note's canvas page it
// names, found by the owner of the board (the canvas knows no tasks).
import type { ReactNode } from "react";
import type { BoardPage } from "../picture/boardRef";
import { loadBoard } from "./load";
import type { CanvasItem } from "./types";

export interface ResolvedBoard {
  title: string;
  /** "☑️" for a task, "📝" for a note. */
  icon: string;
  /** The page's name, only when the object has several canvas pages. */
  pageName: string | null;
  pages: BoardPage[];
  pageId: string;
  /** The page's stored board. */
  content: unknown;
  /** Opens the page as a tab of the canvas area. */
  open?: (() => void) | undefined;
  /** The page's live board, edited in place, fitted to the item's size. */
  body?: ((size: { w: number; h: number }) => ReactNode) | undefined;
}

export interface BoardLinks {
  /** The page a board item shows, or null when its object or page is gone. */
  resolve(item: CanvasItem): ResolvedBoard | null;
  /** A canvas page made for an object that has none; null when it cannot be. */
  ensurePage?: ((refKind: "task" | "note", refId: string) => string | null) | undefined;
}

/** The items of the page a board shows, as its own board would load them (no boards inside). */
export function boardItems(resolved: ResolvedBoard | null): CanvasItem[] {
  if (!resolved) return [];
  return loadBoard(resolved.content).doc.items;
}
