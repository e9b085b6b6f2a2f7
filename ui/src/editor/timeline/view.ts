// What the timeline's parts share: the page, the working timeline, the time
// view (zoom and scroll) and the callbacks that change it.
import type { EditorPage } from "../editorPages";
import type { WorkingTimeline } from "../../montage";
import type { TlMenuEntry } from "./menu";
import type { SlideLay } from "./geometry";

export type Tool = "select" | "trim" | "blade";

export interface TimelineView {
  page: EditorPage;
  tl: WorkingTimeline;
  zoom: number;
  scrollX: number;
  scrollY: number;
  /** The band the layers that follow the view are drawn for. */
  lay: SlideLay;
  /** Width of the lane area (right of the heads). */
  width: number;
  height: number;
  tool: Tool;
  mode: "cut" | "fx";
  headW: number;
  setScroll(x: number | null, y: number | null): void;
  /** A zoom keeping `anchorTime` under `anchorX` (lane-area pixels); a wheel's is drawn by scaling until the view settles. */
  zoomAbout(zoom: number, anchorTime: number, anchorX: number, wheel?: boolean): void;
  /** A wheel step in time and across the rows, from the view the last step asked for. */
  wheelScroll(dx: number, dy: number): void;
  /** A wheel step of zoom by `factor` about `anchorX` (pixels into the view that follows time). */
  wheelZoom(factor: number, anchorX: number): void;
  /** Composition mode: how far its rows scroll. */
  setMaxScrollY(y: number): void;
  setHeadW(w: number): void;
  openMenu(x: number, y: number, kind: string, entries: TlMenuEntry[]): void;
  /** Asks for a name in place. */
  askName(initial: string, commit: (name: string) => void): void;
  snapLine: number | null;
  setSnapLine(t: number | null): void;
  /** The pointer is down on the view or a wheel turned lately: following the playhead waits. */
  holdFollow(ms: number): void;
}

export const timeAtX = (v: Pick<TimelineView, "zoom" | "scrollX">, x: number): number => Math.max(0, (x + v.scrollX) / v.zoom);
export const xOfTime = (v: Pick<TimelineView, "zoom" | "scrollX">, t: number): number => t * v.zoom - v.scrollX;
