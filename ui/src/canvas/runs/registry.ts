// The page's run registry: one token per node, raised at every start and
// stop, the node's job key, and the marks of upstream nodes queued behind a
// root. It is the generation client's busy register, so the chat's cards and
// the board's nodes count their runs in one place.
import { retries } from "./retries";
import { abortJobs, busyBegin, busyCancel, busyEnd, busyNodes, busyStale, busyUnwait, busyUnwaitOn, busyWait, isBusy, jobKey, waitingOn } from "../../assistant";

/** The job key of a node's run; its sub-jobs append "#0" to "#7". */
export const nodeJob = (id: string): string => jobKey("gen", id);
export const SUB_JOBS = 8;

export interface RunRegistry {
  begin(id: string): number;
  end(id: string, token: number): void;
  stale(id: string, token: number): boolean;
  running(id: string): boolean;
  queue(ids: readonly string[], on: string): void;
  unqueue(id: string): void;
  unqueueOn(id: string): void;
  queuedOn(id: string): string | null;
  /** Cancels the node's run and aborts its job and sub-jobs. */
  stop(id: string): Promise<void>;
  list(): string[];
}

export const registry: RunRegistry = {
  begin: (id) => busyBegin(id, nodeJob(id)),
  end: (id, token) => void busyEnd(id, token),
  stale: busyStale,
  running: isBusy,
  queue: busyWait,
  unqueue: busyUnwait,
  unqueueOn: busyUnwaitOn,
  queuedOn: waitingOn,
  async stop(id) {
    busyCancel(id);
    retries.clear(id);
    await abortJobs(nodeJob(id), SUB_JOBS);
  },
  list: busyNodes,
};
