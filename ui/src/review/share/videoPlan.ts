// Which videos of a session go into the share file: the newest first, each
// light copy within what is left of the shared budget.
import { SHARE_VIDEO_LONG_SEC, SHARE_VIDEO_MAX } from "./limits";
import type { ShareCopy } from "./shareMedia";

export type LineState = "wait" | "prep" | "ok" | "long" | "fail" | "noff";

export interface VideoLine {
  versionId: string;
  state: LineState;
  pct: number;
  mb: number;
  min: number;
}

export interface PlanVideo {
  id: string;
  src: string;
  dur: number;
}

export type Copier = (v: PlanVideo, onPct: (pct: number) => void) => Promise<ShareCopy>;

const mbOf = (bytes: number) => Math.round((bytes / (1024 * 1024)) * 10) / 10;

/** Copies the videos last first and answers the accepted copies by version id; every copy made is reported to `made`. */
export async function planVideos(
  videos: readonly PlanVideo[],
  tool: boolean,
  copy: Copier,
  onLine: (line: VideoLine) => void,
  made: (c: ShareCopy) => void,
  stopped: () => boolean = () => false,
): Promise<Record<string, ShareCopy>> {
  const accepted: Record<string, ShareCopy> = {};
  let left = SHARE_VIDEO_MAX;
  const line = (v: PlanVideo, state: LineState, extra: Partial<VideoLine> = {}) =>
    onLine({ versionId: v.id, state, pct: 0, mb: 0, min: Math.ceil(v.dur / 60), ...extra });
  for (const v of videos) line(v, tool ? "wait" : "noff");
  if (!tool) return accepted;
  for (const v of [...videos].reverse()) {
    if (stopped()) break;
    if (v.dur > SHARE_VIDEO_LONG_SEC) {
      line(v, "long");
      continue;
    }
    line(v, "prep");
    try {
      const c = await copy(v, (pct) => line(v, "prep", { pct }));
      made(c);
      if (!c.over && c.bytes <= left) {
        left -= c.bytes;
        accepted[v.id] = c;
        line(v, "ok", { mb: mbOf(c.bytes) });
      } else line(v, "long");
    } catch {
      line(v, "fail");
    }
  }
  return accepted;
}
