// What a node shows of its runs besides its history: the error of the last
// run, a note while it runs (a lost connection being retried) and the mark
// of a node whose account ran out of tokens. Kept for this page only.
import { observable } from "../../core/store/observable";

export interface NodeRunState {
  error: string;
  note: string;
  credits: boolean;
}

const EMPTY: NodeRunState = { error: "", note: "", credits: false };

export const runStates = observable<{ byNode: Readonly<Record<string, NodeRunState>> }>({ byNode: {} });

function set(id: string, change: Partial<NodeRunState> | null): void {
  const byNode = { ...runStates.getState().byNode };
  if (change === null) delete byNode[id];
  else byNode[id] = { ...(byNode[id] ?? EMPTY), ...change };
  runStates.setState({ byNode });
}

export const runState = {
  of: (id: string): NodeRunState => runStates.getState().byNode[id] ?? EMPTY,
  clear: (id: string) => set(id, null),
  error: (id: string, error: string) => set(id, { error, note: "" }),
  note: (id: string, note: string) => set(id, { note }),
  credits: (id: string) => set(id, { credits: true }),
};
