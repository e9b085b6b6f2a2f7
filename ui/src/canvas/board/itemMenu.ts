// The item menu of the board: what a right click on an item offers. The
// entries here are the ones that hand a frame over to the editor; the owner
// of the board (the canvas area) supplies what they do.
import type { CanvasItem } from "../model/types";

export interface BoardHandoffs {
  /** Makes (or, for a linked frame, opens) the editor composition of the frame. */
  sendToEdit?: ((frame: CanvasItem, items: readonly CanvasItem[]) => unknown) | undefined;
  /** Drops the link between the frame and its composition. */
  unlinkFrame?: ((frame: CanvasItem, items: readonly CanvasItem[]) => unknown) | undefined;
  /** Hands shots of items to a review session on this computer; answers the session's id. */
  sendToReview?: ((shots: readonly ReviewShot[]) => Promise<string | null>) | undefined;
  /** The review session an item was sent to (the one its mark names first), as the review area knows it. */
  reviewOf?: ((itemId: string, sesId: string | null) => ItemReview | null) | undefined;
  /** The board belongs to a project whose media library the editor reads. */
  mediaLibrary?: boolean | undefined;
}

export interface ReviewShot {
  item: CanvasItem;
  /** A PNG of the item at scale 1 in the media store. */
  shot: { src: string; w: number; h: number; name: string };
}

/** A note of the review drawn over the item: its place in fractions of the item's bounds, when it has one. */
export interface ReviewPin {
  id: string;
  n: number;
  x: number | null;
  y: number | null;
  text: string;
  status: string;
  color: string;
}

export interface ItemReview {
  id: string;
  name: string;
  versionN: number;
  versions: number;
  pins: number;
  /** The notes on the item's latest version. */
  marks: ReviewPin[];
  open: () => void;
}

export type ItemMenuEntry = "sendEdit" | "openEdit" | "unlinkEdit";

const linked = (frame: CanvasItem): boolean => {
  const link = frame.editComp as { pageId?: unknown; compId?: unknown } | undefined;
  return !!link && typeof link === "object" && typeof link.pageId === "string" && !!link.pageId && typeof link.compId === "string" && !!link.compId;
};

/** The entries for the selection, in menu order; a read-only board keeps only what changes nothing on it. */
export function itemMenuEntries(items: readonly CanvasItem[], selection: readonly string[], handoffs: BoardHandoffs, readOnly: boolean): ItemMenuEntry[] {
  if (selection.length !== 1 || !handoffs.sendToEdit) return [];
  const frame = items.find((i) => i.id === selection[0]);
  if (!frame || frame.type !== "frame") return [];
  if (!linked(frame)) return readOnly ? [] : ["sendEdit"];
  if (readOnly || !handoffs.unlinkFrame) return ["openEdit"];
  return ["openEdit", "unlinkEdit"];
}
