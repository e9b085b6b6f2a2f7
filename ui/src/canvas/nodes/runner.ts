// The node runner the board's run buttons hand a model node to. Until one
// is installed the buttons stay disabled and say so.
export type NodeRunner = (nodeId: string) => void;

let runner: NodeRunner | null = null;

export function setNodeRunner(next: NodeRunner | null): void {
  runner = next;
}

export const nodeRunner = (): NodeRunner | null => runner;
