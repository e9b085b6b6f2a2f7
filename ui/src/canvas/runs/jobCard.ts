// What the card of a node's video job says: the status word, the elapsed
// time and a bar against the typical duration while it runs, what was
// charged and given back when it is done, and the service's message when
// it failed.
import { clockOf, failureLines, fmtQnt, jobStatusWord, timerRatio } from "../../assistant";
import { t } from "../../core/texts";
import { jobRunning, type VideoJob } from "./video";

export interface JobCardView {
  word: string;
  running: boolean;
  /** Elapsed minutes:seconds while running; "" when the start time is not known. */
  clock: string;
  /** 0..1 against the typical duration; null before any job of this kind was timed. */
  ratio: number | null;
  /** "Списано …", with what came back when less was charged than reserved; "" otherwise. */
  charged: string;
  failure: string[];
}

export function jobCardView(job: VideoJob, nowMs: number, typicalSec: number | null): JobCardView {
  const running = jobRunning(job);
  const elapsed = job.at > 0 ? Math.max(0, (nowMs - job.at) / 1000) : null;
  const view: JobCardView = { word: jobStatusWord(job.status), running, clock: "", ratio: null, charged: "", failure: [] };
  if (running) {
    if (elapsed !== null) view.clock = clockOf(elapsed);
    if (elapsed !== null && typicalSec !== null && typicalSec > 0) view.ratio = timerRatio(elapsed, typicalSec);
  } else if (job.status === "completed" && typeof job.charged === "number") {
    const back = job.reserved - job.charged;
    view.charged = t("vid.charged", { v0: fmtQnt(job.charged) }) + (back > 0 ? ` · ${t("vid.returned", { v0: fmtQnt(back) })}` : "");
  } else if (job.status === "failed" && job.message) view.failure = failureLines(job.message);
  return view;
}
