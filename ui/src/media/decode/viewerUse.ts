// What the GPU viewer needs to use the pool: the mode of each drawn frame
// and the note that tells why a layer is shown another way.
import type { WcMode } from "./decoderChoice";
import type { WcAnswer } from "./wcPool";

/** Moves of the time closer than this are a scrub. */
export const SCRUB_MOVE_MS = 200;

/** Play while playing; scrub while the time keeps moving; exact once it rests. */
export class WcModeClock {
  private t: number | null = null;
  private moved = -Infinity;
  private scrubbing = false;

  mode(playing: boolean, t: number, now: number): WcMode {
    if (t !== this.t) {
      this.scrubbing = now - this.moved <= SCRUB_MOVE_MS;
      this.moved = now;
      this.t = t;
    } else if (now - this.moved > SCRUB_MOVE_MS) this.scrubbing = false;
    if (playing) return "play";
    return this.scrubbing ? "scrub" : "exact";
  }
}

export type WcNote = { key: "ed.wc_proxy_building"; v0: number } | { key: "ed.wc_proxy_failed" | "ed.wc_on_proxy" };

/** The note of a drawn frame's answers: a proxy being built first, then a failed one, then one shown. */
export function wcNoteOf(answers: readonly WcAnswer[]): WcNote | null {
  let failed = false;
  let onProxy = false;
  for (const a of answers) {
    if (!a) continue;
    if ("legacy" in a) {
      if (a.proxy?.status === "building") return { key: "ed.wc_proxy_building", v0: Math.round(a.proxy.ratio * 100) };
      failed ||= a.proxy?.status === "failed";
    } else onProxy ||= a.onProxy;
  }
  return failed ? { key: "ed.wc_proxy_failed" } : onProxy ? { key: "ed.wc_on_proxy" } : null;
}
