// The review area: the sessions of the active task (or the free ones), or
// the one session of an exchange thread, in the review area root.
import { t } from "../../core/texts";
import { loadReviewViews, ReviewArea as SessionsRoot } from "../../review";
import { tabLabel } from "../root/tabs";
import { AreaEmpty, Drawing, type AreaEmptyProps } from "./AreaEmpty";

function ReviewDrawing() {
  return (
    <Drawing>
      <circle className="qn-empty__tint" cx="60" cy="58" r="44" />
      <path className="qn-empty__fill" d="M22 26h58a4 4 0 0 1 4 4v36a4 4 0 0 1-4 4H46l-14 12V70H22a4 4 0 0 1-4-4V30a4 4 0 0 1 4-4Z" />
      <path d="M30 40h38M30 52h26" />
      <path className="qn-empty__fill" d="M92 52h8a4 4 0 0 1 4 4v28a4 4 0 0 1-4 4h-4v10l-12-10H66a4 4 0 0 1-4-4v-8" />
      <path className="qn-empty__accent" d="m72 84 6 6 12-12" />
    </Drawing>
  );
}

// The area shows once the review views are here, so its first frame is whole.
export const loadViews = loadReviewViews;

export default function ReviewArea(props: AreaEmptyProps) {
  const { doc, tab, free, exchange, handoffs } = props;
  const billing = handoffs ? { onSend: handoffs.bookReviewMinutes } : null;
  if (doc && exchange) return <SessionsRoot doc={doc} unitId={null} title="" exchange={exchange} />;
  if (!doc || (!free && tab?.kind !== "unit")) return <AreaEmpty area="review" drawing={<ReviewDrawing />} {...props} />;
  const unitId = free ? null : (tab?.objectId ?? null);
  const unit = unitId ? (doc.units.find((u) => String(u.id) === unitId) ?? null) : null;
  return <SessionsRoot doc={doc} unitId={unitId} unit={unit} title={free ? t("review.free_title") : tab ? tabLabel(doc, tab) : ""} billing={billing} />;
}
