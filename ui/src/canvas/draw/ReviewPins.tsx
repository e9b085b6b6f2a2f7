// The review's notes drawn over the items that were sent to review: a
// numbered badge at each note's place on the item, and a chip at the top
// right counting the notes that have no place on the picture. They sit in
// the item layer, so they follow the item; their size is in screen pixels.
import { useMemo, type CSSProperties } from "react";
import type { BoardEditor } from "../board/editor";
import type { ReviewPin } from "../board/itemMenu";
import { reviewSesId } from "../export/reviewShots";
import { itemBox, num } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { frameTurns } from "./Marks";

interface Shown {
  item: CanvasItem;
  placed: ReviewPin[];
  unplaced: number;
}

/** A point of the item's box at fractions (fx, fy), turned with the item about its centre. */
function pointOnItem(item: CanvasItem, fx: number, fy: number): { x: number; y: number } {
  const b = itemBox(item);
  const x = b.x + fx * b.w;
  const y = b.y + fy * b.h;
  const rot = (num(item.rot, 0) * Math.PI) / 180;
  if (!rot) return { x, y };
  const cx = b.x + b.w / 2;
  const cy = b.y + b.h / 2;
  const [dx, dy] = [x - cx, y - cy];
  return { x: cx + dx * Math.cos(rot) - dy * Math.sin(rot), y: cy + dx * Math.sin(rot) + dy * Math.cos(rot) };
}

/** The items whose review notes are drawn: sent, shown, and with the marks not switched off. */
function reviewedItems(items: readonly CanvasItem[], reviewOf: (id: string, sesId: string | null) => { marks: ReviewPin[] } | null): Shown[] {
  const out: Shown[] = [];
  for (const item of items) {
    const sesId = reviewSesId(item);
    if (!sesId || item.hidden === true || item.reviewMarks === false) continue;
    const marks = reviewOf(item.id, sesId)?.marks ?? [];
    const placed = marks.filter((m) => m.x !== null && m.y !== null);
    if (placed.length || marks.length > placed.length) out.push({ item, placed, unplaced: marks.length - placed.length });
  }
  return out;
}

const pinTip = (p: ReviewPin): string => `${p.n}. ${p.text.trim() || cvText("review.pin_blank")}`;

export function ReviewPins({ editor, items, index }: { editor: BoardEditor; items: readonly CanvasItem[]; index: Map<string, CanvasItem> }) {
  const reviewOf = editor.handoffs.reviewOf;
  // The review is read again only when the sent items or the review area's answer change, not on every move.
  const sentKey = items.map((i) => (reviewSesId(i) ? `${i.id}:${reviewSesId(i)}:${i.hidden === true}:${i.reviewMarks !== false}` : "")).join("|");
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const shown = useMemo(() => (reviewOf ? reviewedItems(items, reviewOf) : []), [reviewOf, sentKey]);
  if (!shown.length) return null;
  return (
    <div className="cv-marks">
      {shown.map(({ item: sent, placed, unplaced }) => {
        const item = index.get(sent.id) ?? sent;
        const turn = frameTurns(item, items, index);
        const corner = pointOnItem(item, 1, 0);
        return (
          <div key={item.id} className="cv-marks__turn" data-review-pins={item.id} style={turn ? { transform: turn } : undefined}>
            {placed.map((p) => {
              const at = pointOnItem(item, p.x!, p.y!);
              const style = { left: at.x, top: at.y, "--cv-rpin": p.color } as CSSProperties;
              return (
                <span key={p.id} className={`cv-rpin${p.status === "done" ? " cv-rpin--done" : ""}`} data-review-pin={p.n} title={pinTip(p)} style={style}>
                  {p.n}
                </span>
              );
            })}
            {unplaced > 0 && (
              <span className="cv-rpin-more" data-review-unplaced={unplaced} title={cvText("review.unplaced_tip", unplaced)} style={{ left: corner.x, top: corner.y }}>
                {cvText("review.unplaced", unplaced)}
              </span>
            )}
          </div>
        );
      })}
    </div>
  );
}
