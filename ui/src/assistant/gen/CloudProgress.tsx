// The progress of one node's cloud job: a thin bar (the download's share, or
// a running stripe), what the service is doing, the usual time, and after a
// while the calm note with, when a help action is given, its link.
import { useEffect, useReducer, useRef } from "react";
import { t } from "../../core/texts";
import { cloudCalm, cloudText, formatSecs, nodeStatus, onCloudProgress, type NodeStatus } from "./progress";
import "./progress.css";

/** The node's status, read again every second and on every change while `on`. */
export function useNodeStatus(node: string, on: boolean): NodeStatus | null {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    if (!on) return;
    const off = onCloudProgress(bump);
    const timer = setInterval(bump, 1000);
    return () => {
      off();
      clearInterval(timer);
    };
  }, [on, node]);
  return on ? nodeStatus(node) : null;
}

export interface CloudProgressProps {
  node: string;
  /** The usual seconds of such a job; null before one was timed. */
  typical: number | null;
  small?: boolean | undefined;
  onHelp?: (() => void) | undefined;
}

/** Before the service's first word on the job, it counts as drawing since the display appeared. */
const waitingSince = (since: number): NodeStatus => ({ phase: "draw", got: 0, total: 0, since, lost: null, secs: Math.floor((Date.now() - since) / 1000) });

export function CloudProgress({ node, typical, small, onHelp }: CloudProgressProps) {
  const shown = useRef(Date.now());
  const s = useNodeStatus(node, true) ?? waitingSince(shown.current);
  const share = s.phase === "load" && s.total > 0 ? Math.min(1, s.got / s.total) : null;
  const drawing = s.phase === "draw" && !s.lost;
  const { calm, why } = cloudCalm(s, !!onHelp);
  return (
    <div className={`qn-gprog${small ? " qn-gprog--small" : ""}`} data-cloud-phase={s.lost ? "lost" : s.phase}>
      <div className={`qn-gprog__bar${share === null ? " is-running" : ""}`}>
        <span style={share === null ? undefined : { width: `${Math.round(share * 100)}%` }} />
      </div>
      <div className="qn-gprog__line">
        <span>{cloudText(s)}</span>
        {drawing && <span className="qn-gprog__usual">{typical !== null ? t("gen.typical", { v0: formatSecs(typical) }) : t("gen.typical_none")}</span>}
      </div>
      {calm && (
        <div className="qn-gprog__calm" data-cloud-calm>
          {t("gen.cloud.calm")}
          {why && (
            <>
              {" "}
              <button type="button" className="qn-gprog__why" data-cloud-why onClick={onHelp}>
                {t("gen.cloud.why")}
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}
