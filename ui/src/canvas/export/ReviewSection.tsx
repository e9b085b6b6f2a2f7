// The inspector's review section of an item sent to review: the session as
// the review area knows it, opening it, the notes on the board, a new
// version into the same session, and dropping the link.
import type { ReactNode } from "react";
import type { BoardEditor } from "../board/editor";
import type { ItemReview } from "../board/itemMenu";
import { updateItem } from "../layers/actions";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { reviewSesId, sendItemsToReview } from "./reviewShots";

export function reviewSection(editor: BoardEditor, item: CanvasItem): { title: string; body: ReactNode } | null {
  const sesId = reviewSesId(item);
  if (!sesId) return null;
  const review = editor.handoffs.reviewOf?.(item.id, sesId) ?? null;
  if (!review) return null;
  return {
    title: review.pins > 0 ? cvText("review.title_pins", review.pins) : cvText("review.title"),
    body: <ReviewSection editor={editor} item={item} review={review} />,
  };
}

function ReviewSection({ editor, item, review }: { editor: BoardEditor; item: CanvasItem; review: ItemReview }) {
  const readOnly = editor.readOnly();
  return (
    <div className="cv-insp__review" data-review-section={review.id}>
      <div className="cv-insp__row">
        <span data-review-version>{cvText("review.version", review.name, review.versionN, review.versions)}</span>
        <button type="button" data-review-open title={cvText("review.open_tip")} onClick={review.open}>
          {cvText("review.open")}
        </button>
      </div>
      <label className="cv-insp__row">
        <input type="checkbox" data-review-marks checked={item.reviewMarks !== false} disabled={readOnly} onChange={(e) => updateItem(editor, item.id, { reviewMarks: e.target.checked ? undefined : false })} />
        {cvText("review.marks")}
      </label>
      {!readOnly && (
        <div className="cv-insp__row">
          <button type="button" data-review-again disabled={!editor.handoffs.sendToReview} onClick={() => void sendItemsToReview(editor, [item.id])}>
            {cvText("review.new_version")}
          </button>
          <button type="button" data-review-unlink title={cvText("review.unlink_tip")} onClick={() => updateItem(editor, item.id, { reviewRef: undefined })}>
            {cvText("review.unlink")}
          </button>
        </div>
      )}
    </div>
  );
}
