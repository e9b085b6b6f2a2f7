// The sequence question of an import: as a sequence or not, and at which rate.
import type { SequenceGroup } from "./sequences";

export interface SeqAnswer {
  asSequence: boolean;
  fps: number;
}

export interface SeqAsk {
  groups: SequenceGroup[];
  fps: number;
  oneFrame: string | null;
  answer(a: SeqAnswer | null): void;
}

type Listener = (ask: SeqAsk | null) => void;
let pending: SeqAsk | null = null;
const listeners = new Set<Listener>();

export const seqAsk = (): SeqAsk | null => pending;
export function subscribeSeqAsk(fn: Listener): () => void {
  listeners.add(fn);
  return () => void listeners.delete(fn);
}
const publish = (next: SeqAsk | null) => {
  pending = next;
  for (const fn of [...listeners]) fn(next);
};

/** Null when dismissed. */
export function askSequence(groups: SequenceGroup[], fps: number, oneFrame: string | null): Promise<SeqAnswer | null> {
  pending?.answer(null);
  return new Promise((resolve) =>
    publish({
      groups,
      fps,
      oneFrame,
      answer: (a) => {
        publish(null);
        resolve(a);
      },
    }),
  );
}
