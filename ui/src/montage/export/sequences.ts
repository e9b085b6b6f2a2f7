// Frame sequences for the export: each frame is drawn, or linked to the
// previous frame's file when its drawing state has not changed; at most
// four writes are in flight.
import type { ExportIo } from "./io";

export const MAX_WRITES = 4;
export const MAX_DRAWS = 3000;

export interface SequenceFrame {
  name: string;
  /** Equal keys draw equal pictures. */
  key: string;
  draw: () => string | null;
}

/** Writes the frames in order; answers the first file's path, or throws when a frame cannot be drawn or written. */
export async function writeSequence(frames: readonly SequenceFrame[], io: ExportIo, onFrame?: () => void, stop?: () => boolean): Promise<string> {
  const written: Promise<string>[] = [];
  const inFlight = new Set<Promise<unknown>>();
  let prev: { key: string; index: number; name: string } | null = null;
  for (let i = 0; i < frames.length; i++) {
    const f = frames[i]!;
    while (inFlight.size >= MAX_WRITES) await Promise.race(inFlight);
    if (stop?.()) {
      await Promise.allSettled(written);
      throw new Error("cancelled");
    }
    let job: Promise<string>;
    if (prev && prev.key === f.key) {
      const from = prev.name;
      job = written[prev.index]!.then(() => io.link(from, f.name));
    } else {
      const url = f.draw();
      if (!url) throw new Error(`frame ${i} cannot be drawn`);
      job = io.save(f.name, url);
      prev = { key: f.key, index: i, name: f.name };
    }
    written.push(job);
    const tracked = job.then(
      () => onFrame?.(),
      () => undefined,
    );
    inFlight.add(tracked);
    void tracked.finally(() => inFlight.delete(tracked));
  }
  const paths = await Promise.all(written);
  return paths[0] ?? "";
}

export const five = (n: number): string => String(n).padStart(5, "0");

/** Frame count and draw step of an animated title or shape: count = ceil(length·fps) + 1, drawn every ceil(count/3000). */
export function generatedFrames(length: number, fps: number): { count: number; step: number } {
  const count = Math.max(1, Math.ceil(length * fps) + 1);
  return { count, step: Math.max(1, Math.ceil(count / MAX_DRAWS)) };
}
