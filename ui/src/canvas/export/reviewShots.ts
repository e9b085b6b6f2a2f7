// Items sent to a review session on this computer: each frame, picture or
// item with a picture fill is shot at scale 1 as a PNG into the media store,
// the shots go to the review area, which marks the items with the session's
// id in the stored board.
import { saveMediaFromFile } from "../../core/media/refs";
import { errorText } from "../../core/native/errors";
import type { BoardEditor } from "../board/editor";
import type { ReviewShot } from "../board/itemMenu";
import type { MenuEntry } from "../board/commandNames";
import { displayName } from "../model/readers";
import { itemBounds } from "../model/tree";
import type { CanvasItem, Paint } from "../model/types";
import { cvText } from "../texts";
import { topLevel } from "../commands/clipboard";

const hasPictureFill = (item: CanvasItem): boolean => (item.fill as Paint | undefined)?.type === "picture";

/** What goes to review of the selection: its top-level frames, pictures and items with a picture fill. */
export function reviewTargets(items: readonly CanvasItem[], selection: readonly string[]): CanvasItem[] {
  return topLevel(items, selection).filter((i) => i.type === "frame" || i.type === "img" || hasPictureFill(i));
}

export const reviewSesId = (item: CanvasItem): string | null => {
  const ref = item.reviewRef as { sesId?: unknown } | undefined;
  return ref && typeof ref === "object" && typeof ref.sesId === "string" && ref.sesId ? ref.sesId : null;
};

/** The entry's words: a count for several, and for one already sent a new version (frame) or an update. */
export function reviewEntryLabel(targets: readonly CanvasItem[]): string {
  if (targets.length > 1) return cvText("review.send_n", targets.length);
  const one = targets[0];
  if (one && reviewSesId(one)) return cvText(one.type === "frame" ? "review.send_frame_again" : "review.send_again");
  return cvText("menu.sendReview");
}

export function reviewMenuEntries(items: readonly CanvasItem[], selection: readonly string[], canSend: boolean, readOnly: boolean): MenuEntry[] {
  return canSend && !readOnly && reviewTargets(items, selection).length ? ["sendReview"] : [];
}

export interface ShotDeps {
  /** The item as a PNG of its bounds at scale 1. */
  png(item: CanvasItem, items: readonly CanvasItem[], w: number, h: number): Promise<Blob>;
  store(file: File): Promise<string>;
}

export const pageShotDeps: ShotDeps = {
  async png(item, items, w, h) {
    const [{ itemSvg }, { pageSvgDeps }, { rasterPicture }] = await Promise.all([import("./svgWriter"), import("./run"), import("./raster")]);
    const svg = await itemSvg(item, items, pageSvgDeps);
    return rasterPicture({ svg, w, h, format: { mime: "image/png", alpha: true }, rich: item.type !== "img" });
  },
  store: saveMediaFromFile,
};

/** The shots of the items of at least 1 × 1, in order. */
export async function reviewShots(items: readonly CanvasItem[], targets: readonly CanvasItem[], deps: ShotDeps): Promise<ReviewShot[]> {
  const out: ReviewShot[] = [];
  for (const item of targets) {
    const b = itemBounds(item, items);
    if (b.w < 1 || b.h < 1) continue;
    const w = Math.round(b.w);
    const h = Math.round(b.h);
    const blob = await deps.png(item, items, w, h);
    const src = await deps.store(new File([blob], `${item.id}.png`, { type: "image/png" }));
    out.push({ item, shot: { src, w, h, name: displayName(item) } });
  }
  return out;
}

let sending = false;

/** Sends the items to review, whose hand-off marks them with the session; every outcome is said in a toast. */
export async function sendItemsToReview(ed: BoardEditor, ids: readonly string[], deps: ShotDeps = pageShotDeps): Promise<string | null> {
  const handOff = ed.handoffs.sendToReview;
  if (!handOff || sending) return null;
  const targets = reviewTargets(ed.doc().items, ids);
  if (!targets.length) return null;
  sending = true;
  try {
    ed.warn(cvText("review.preparing"));
    const shots = await reviewShots(ed.doc().items, targets, deps);
    if (!shots.length) {
      ed.warn(cvText("review.zero"));
      return null;
    }
    // The hand-off marks the items in the stored board, so that board must be this one.
    ed.board.flush();
    return await handOff(shots);
  } catch (e) {
    ed.warn(cvText("review.failed", errorText(e)));
    return null;
  } finally {
    sending = false;
  }
}
