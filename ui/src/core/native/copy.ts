// Background copies into project folders with progress and cancel, and a
// helper that merges the progress of several steps into one ratio.
import { invoke, listen, type Unlisten } from "../bridge";

let copyCounter = 0;

export function copyJobId(): string {
  copyCounter += 1;
  return `cp${Date.now().toString(36)}${copyCounter.toString(36)}`;
}

/** An AbortSignal, or any object with an `aborted` flag (polled). */
export type CancelSignal = AbortSignal | { readonly aborted: boolean };

const POLL_MS = 150;

export interface PlaceOptions {
  onProgress?: (ratio: number) => void;
  signal?: CancelSignal;
}

export async function placeFile(dir: string, src: string, link: boolean, opts: PlaceOptions = {}): Promise<unknown> {
  const job = copyJobId();
  let unlisten: Unlisten | null = null;
  let stopWatch = (): void => {};
  const { onProgress, signal } = opts;
  if (onProgress) {
    unlisten = await listen<{ job?: unknown; done?: unknown; total?: unknown }>("file-copy", (e) => {
      const p = e.payload;
      if (!p || p.job !== job || typeof p.total !== "number" || typeof p.done !== "number") return;
      onProgress(p.total > 0 ? Math.min(1, p.done / p.total) : 1);
    });
  }
  if (signal) {
    let sent = false;
    const cancel = (): void => {
      if (sent) return;
      sent = true;
      void invoke("copy_cancel", { job }).catch(() => undefined);
    };
    if (signal.aborted) cancel();
    else if (typeof (signal as AbortSignal).addEventListener === "function") {
      const s = signal as AbortSignal;
      s.addEventListener("abort", cancel, { once: true });
      stopWatch = () => s.removeEventListener("abort", cancel);
    } else {
      const timer = setInterval(() => {
        if (signal.aborted) cancel();
      }, POLL_MS);
      stopWatch = () => clearInterval(timer);
    }
  }
  try {
    return await invoke("projfs_place", { dir, src, link, job });
  } finally {
    unlisten?.();
    stopWatch();
  }
}

const clamp01 = (n: number): number => (Number.isFinite(n) ? Math.min(1, Math.max(0, n)) : 0);

export function stepProgress(
  weights: readonly number[],
  report?: (ratio: number) => void,
): (step: number, ratio: number) => void {
  if (!report) return () => {};
  const allZero = weights.every((w) => !(w > 0));
  const w = weights.map((x) => (allZero ? 1 : x > 0 ? x : 0));
  const total = w.reduce((a, b) => a + b, 0);
  return (step, ratio) => {
    const start = w.slice(0, step).reduce((a, b) => a + b, 0);
    const weight = w[step] ?? 0;
    report(total > 0 ? clamp01((start + weight * clamp01(ratio)) / total) : 0);
  };
}
