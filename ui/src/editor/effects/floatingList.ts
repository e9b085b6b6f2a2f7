// Where a list that drops from a field goes: below it when it fits there or
// there is more room below, else above it, never past the window's edges.
export interface ListPlace {
  left: number;
  width: number;
  /** One of top and bottom is set: bottom counts from the window's bottom edge. */
  top?: number;
  bottom?: number;
  maxHeight: number;
}

const GAP = 2;
const MARGIN = 6;

export function listPlace(anchor: { left: number; top: number; bottom: number; width: number }, need: number, view: { width: number; height: number }): ListPlace {
  const below = view.height - anchor.bottom - GAP - MARGIN;
  const above = anchor.top - GAP - MARGIN;
  const width = Math.min(anchor.width, view.width - 2 * MARGIN);
  const left = Math.max(MARGIN, Math.min(anchor.left, view.width - MARGIN - width));
  if (need <= below || below >= above) return { left, width, top: anchor.bottom + GAP, maxHeight: Math.max(0, below) };
  return { left, width, bottom: view.height - anchor.top + GAP, maxHeight: Math.max(0, above) };
}
