// The card of a node's video job on its face, refreshed every second while
// the job runs on the service.
import { useEffect, useState } from "react";
import { typicalSecs, type GenTimes } from "../../assistant";
import { getUiPrefs } from "../../core/settings/ui";
import type { CanvasItem } from "../model/types";
import { jobCardView } from "../runs/jobCard";
import { jobOf, jobRunning, jobTimeKey } from "../runs/video";

function useSecondTick(on: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!on) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [on]);
  return now;
}

export function VideoJobCard({ node }: { node: CanvasItem }) {
  const job = jobOf(node);
  const now = useSecondTick(jobRunning(job));
  if (!job) return null;
  const times = getUiPrefs().genTimes;
  const typical = times && typeof times === "object" ? typicalSecs(times as GenTimes, jobTimeKey(node, job)) : null;
  const v = jobCardView(job, now, typical);
  return (
    <div className="cv-gencard__job" data-gen-job={job.status}>
      <div className="cv-gencard__jobline">
        <span data-gen-job-word>{v.word}</span>
        {v.clock && <span data-gen-job-clock> · {v.clock}</span>}
      </div>
      {v.ratio !== null && (
        <div className="cv-gencard__jobbar">
          <span style={{ width: `${Math.round(v.ratio * 100)}%` }} />
        </div>
      )}
      {v.charged && <div className="cv-gencard__jobline" data-gen-job-charged>{v.charged}</div>}
      {v.failure.map((line) => (
        <div key={line} className="cv-gencard__jobline cv-gencard__run--error" data-gen-job-failure>
          {line}
        </div>
      ))}
    </div>
  );
}
