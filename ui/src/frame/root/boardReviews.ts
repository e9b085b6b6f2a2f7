// Boards shown outside the canvas area (an object tab's canvas page) have no
// hand-offs of their own; the root lends them its review lookup here, so the
// review's notes show on a sent item wherever its page is open.
import type { HandedReview } from "../areas/AreaEmpty";

type Lookup = (pageId: string, itemId: string, sesId: string | null) => HandedReview | null;

let current: Lookup | null = null;

/** Set by the root while it is mounted; the answer takes the lookup back. */
export function provideBoardReviews(lookup: Lookup): () => void {
  current = lookup;
  return () => {
    if (current === lookup) current = null;
  };
}

/** A page's `reviewOf`, read at each call, so a board mounted before the root lends it still finds it. */
export function boardReviewsOf(pageId: string): (itemId: string, sesId: string | null) => HandedReview | null {
  return (itemId, sesId) => current?.(pageId, itemId, sesId) ?? null;
}
