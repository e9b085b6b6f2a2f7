// The surface a stroke paints on while it runs, shown on the board in
// board units; an erased item's own picture is hidden meanwhile.
import { observable } from "../../core/store/observable";
import type { Box } from "../model/types";

export interface LiveSurface {
  canvas: HTMLCanvasElement;
  box: Box;
  /** The item whose own picture the surface stands in for. */
  hides: string | null;
  /** Bumped on every repaint, so the view knows to look again. */
  tick: number;
}

export const livePaint = observable<{ surface: LiveSurface | null }>({ surface: null });

export function showLive(canvas: HTMLCanvasElement, box: Box, hides: string | null = null): void {
  const was = livePaint.getState().surface;
  livePaint.setState({ surface: { canvas, box, hides, tick: (was?.tick ?? 0) + 1 } });
}

export function clearLive(canvas: HTMLCanvasElement): void {
  if (livePaint.getState().surface?.canvas === canvas) livePaint.setState({ surface: null });
}
