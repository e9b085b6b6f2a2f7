// The one page drag that runs at a time, shared by trees and owner headers.
import type { PageRecord } from "../core/model/types";
import { descendants } from "../core/pages";

export const PAGE_DRAG_TYPE = "application/x-qn-page";

export interface PageDrag {
  id: string;
  ownerKind: string | null;
  ownerId: string | null;
  /** The page and everything under it: nothing of it can be a drop target. */
  moving: ReadonlySet<string>;
}

let drag: PageDrag | null = null;

export function startPageDrag(page: PageRecord, pages: readonly PageRecord[]): void {
  drag = {
    id: page.id,
    ownerKind: page.ownerKind ?? null,
    ownerId: page.ownerId ?? null,
    moving: new Set([page.id, ...descendants(pages, page.id).map((p) => p.id)]),
  };
}

export function endPageDrag(): void {
  drag = null;
}

export const pageDragInfo = (): PageDrag | null => drag;

export const isDraggingFromOwner = (kind: string | null | undefined, id: string | null | undefined): boolean =>
  drag !== null && drag.ownerKind === (kind ?? null) && drag.ownerId === (id ?? null);

/** A row accepts the drag when it belongs to the same owner and is not part of what moves. */
export const acceptsPageDrop = (page: PageRecord): boolean =>
  isDraggingFromOwner(page.ownerKind, page.ownerId) && !drag!.moving.has(page.id);
