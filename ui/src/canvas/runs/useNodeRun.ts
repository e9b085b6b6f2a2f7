// A node's run as its card and inspector show it: running or queued behind
// another node, the last error, a note while it runs, and the typical time.
import { useEffect, useState } from "react";
import { onBusy, typicalSecs, type GenTimes } from "../../assistant";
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

/** The typical seconds of a key, null when none were recorded. */
export const typicalOf = (times: unknown, key: string): number | null => (key && times && typeof times === "object" ? typicalSecs(times as GenTimes, key) : null);
