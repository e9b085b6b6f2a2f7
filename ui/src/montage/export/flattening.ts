// The working state of one flattening: the lists built so far and what the
// walk notes on the way (positions, track records, matte requests, drops).
import type { WorkingTimeline } from "..";
import type { MatteType } from "../effects";
import type { ExportIo } from "./io";
import type { DroppedClip, ExportAdjust, ExportClip } from "./records";

export interface BuildOptions {
  /** Composition id → the file of its pre-rendered carrier. */
  nested?: Readonly<Record<string, string>>;
  onProgress?: (ratio: number) => void;
  keys?: boolean;
  fix?: boolean;
  mblurEngine?: boolean;
  io?: ExportIo;
  /** Asked between clips and frames; true stops the flattening with "cancelled". */
  cancelled?: () => boolean;
}

export interface TrackRecord {
  first: number;
  drawn: number[];
}

export interface Flattening {
  tl: WorkingTimeline;
  W: number;
  H: number;
  fps: number;
  opts: BuildOptions;
  io: ExportIo;
  clips: ExportClip[];
  clipTrack: (string | undefined)[];
  pos: Map<string, number>;
  mattes: { pos: number; srcId: string; type: MatteType }[];
  spans: ExportAdjust[];
  records: Map<string, TrackRecord>;
  skipped: string[];
  dropped: DroppedClip[];
  matteSources: ReadonlySet<string>;
  /** Clips whose parents, group or path were baked: their anchor is already in place. */
  placed: ReadonlySet<string>;
  atlases: Map<string, Promise<{ pattern: string; first: number } | null>>;
  /** Media files looked up once per flattening. */
  mediaPaths: Map<string, Promise<string>>;
  progress: { done: number; total: number; last: number };
}

/** Stops the flattening when its caller asked for it. */
export function checkCancelled(f: Pick<Flattening, "opts">): void {
  if (f.opts.cancelled?.()) throw new Error("cancelled");
}

export function tick(f: Flattening, units = 1): void {
  f.progress.done += units;
  const { done, total } = f.progress;
  const ratio = Math.round((done / Math.max(total, done, 1)) * 1000) / 1000;
  if (ratio !== f.progress.last) {
    f.progress.last = ratio;
    f.opts.onProgress?.(ratio);
  }
}
