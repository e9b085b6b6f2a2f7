import { describe, expect, it } from "vitest";
import type { HandedReview } from "../areas/AreaEmpty";
import { boardReviewsOf, provideBoardReviews } from "./boardReviews";

const review = (id: string): HandedReview => ({ id, name: id, versionN: 1, versions: 1, pins: 0, marks: [], open: () => {} });

describe("the review lookup lent to boards outside the canvas area", () => {
  it("asks the root's lookup with the board's page, also for a board made before the root lent it", () => {
    const early = boardReviewsOf("cv");
    expect(early("f", "s")).toBeNull();
    const asked: unknown[] = [];
    const release = provideBoardReviews((pageId, itemId, sesId) => (asked.push([pageId, itemId, sesId]), review(`${pageId}/${itemId}/${sesId}`)));
    expect(early("f", "s")?.id).toBe("cv/f/s");
    expect(boardReviewsOf("other")("g", null)?.id).toBe("other/g/null");
    expect(asked).toEqual([["cv", "f", "s"], ["other", "g", null]]);
    release();
    expect(early("f", "s")).toBeNull();
  });

  it("keeps a newer lookup when an older one is taken back", () => {
    const releaseOld = provideBoardReviews(() => review("old"));
    const releaseNew = provideBoardReviews(() => review("new"));
    releaseOld();
    expect(boardReviewsOf("cv")("f", null)?.id).toBe("new");
    releaseNew();
  });
});
