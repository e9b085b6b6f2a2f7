// Waveform columns off the page thread: peaks are posted once per key (the
// last 64 kept), columns asked for by id.
import { columns } from "../waveform";

const KEEP = 64;
const peaks = new Map<string, Float32Array>();

type In = { type: "peaks"; key: string; peaks: ArrayLike<number> } | { type: "cols"; id: number; key: string; i0: number; i1: number; step: number; per: number };

self.onmessage = (e: MessageEvent<In>) => {
  const m = e.data;
  if (m.type === "peaks") {
    peaks.delete(m.key);
    peaks.set(m.key, Float32Array.from(m.peaks));
    while (peaks.size > KEEP) peaks.delete(peaks.keys().next().value!);
    return;
  }
  const list = peaks.get(m.key);
  if (!list) return void self.postMessage({ type: "miss", id: m.id, key: m.key });
  const cols = columns(list, { pps: m.per, step: m.step, c0: m.i0, c1: m.i1 });
  (self as unknown as Worker).postMessage({ type: "cols", id: m.id, cols }, [cols.buffer]);
};
