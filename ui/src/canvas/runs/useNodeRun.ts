// A node's run as its card and inspector show it: running or queued behind
// another node, the last error, a note while it runs, and the typical time.
import { useEffect, useState } from "react";
import { formatSecs, onBusy, typicalSecs, type GenTimes } from "../../assistant";
import { getUiPrefs } from "../../core/settings/ui";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { pageClient } from "./client";
import { cvText } from "../texts";
import { useSlice } from "../../core/store/observable";
import { registry } from "./registry";
import { runStates, type NodeRunState } from "./state";

export interface NodeRunView extends NodeRunState {
  running: boolean;
  queued: boolean;
}

export function useNodeRun(id: string): NodeRunView {
  const read = () => ({ running: registry.running(id), queued: registry.queuedOn(id) !== null });
  const [busy, setBusy] = useState(read);
  useEffect(() => {
    setBusy(read());
    return onBusy(() => setBusy((s) => {
      const next = read();
      return next.running === s.running && next.queued === s.queued ? s : next;
    }));
    // The register is read again only when it tells of a change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id]);
  const state = useSlice(runStates, (s) => s.byNode[id]);
  return { error: state?.error ?? "", note: state?.note ?? "", credits: state?.credits ?? false, ...busy };
}

/** The usual seconds of a run of the node's provider and options; null before any run was timed. */
export function typicalOf(node: CanvasItem): number | null {
  const times = getUiPrefs().genTimes;
  const opts = node.opts && typeof node.opts === "object" ? (node.opts as Record<string, unknown>) : {};
  const key = pageClient.timeKey(text(node.provider), opts);
  return key && times && typeof times === "object" ? typicalSecs(times as GenTimes, key) : null;
}

/** "usually N s" for a picture node's provider and options; "" before any run was timed. */
export function typicalLine(node: CanvasItem): string {
  const secs = typicalOf(node);
  return secs === null ? "" : cvText("run.typical", formatSecs(secs));
}
