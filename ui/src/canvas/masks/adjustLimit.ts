// On an adjustment layer the vector masks do not cut anything: they say
// where its corrections and effects apply. The corrected picture shows
// inside the mask and the picture below it everywhere else, mixed by the
// mask's alpha.
import type { CanvasItem } from "../model/types";
import { itemMaskAlpha, type MaskArea } from "./alpha";
import { context, surface, type Surface } from "./blur";

/** `applied` where `alpha` is opaque, `under` where it is clear, linearly between. */
export function mixByMask(under: Surface, applied: Surface, alpha: Surface): Surface {
  const { width, height } = under;
  const kept = surface(width, height);
  const keep = context(kept);
  keep.drawImage(under, 0, 0);
  keep.globalCompositeOperation = "destination-out";
  keep.drawImage(alpha, 0, 0, width, height);
  const inside = surface(width, height);
  const take = context(inside);
  take.drawImage(applied, 0, 0, width, height);
  take.globalCompositeOperation = "destination-in";
  take.drawImage(alpha, 0, 0, width, height);
  // Both parts are premultiplied and weighted by α and 1 − α: their sum is the mix.
  keep.globalCompositeOperation = "lighter";
  keep.drawImage(inside, 0, 0);
  keep.globalCompositeOperation = "source-over";
  return kept;
}

/**
 * The adjustment layer's result over an area of the board (`area` in board
 * units, its corner `ox`, `oy`), drawn at `scale`: where its masks allow, the
 * corrected picture; elsewhere what lay below. Without active masks it
 * applies everywhere.
 */
export function limitAdjustment(layer: CanvasItem, under: Surface, applied: Surface, area: Required<MaskArea>, scale: number): Surface {
  const alpha = itemMaskAlpha(layer, scale, area);
  return alpha ? mixByMask(under, applied, alpha) : applied;
}
