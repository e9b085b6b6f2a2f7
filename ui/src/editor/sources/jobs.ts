// The editor's job notices: running and failed jobs as small cards shared
// by every edit page. A finished job's card goes; a failed one stays with
// its error until removed.
import { progressPacer } from "../../core/native/progressStep";

export interface JobCard {
  key: string;
  name: string;
  /** −1 while unknown, else 0..1 rounded to 0.01. */
  progress: number;
  error: string | null;
  cancel: (() => void) | null;
}

type Listener = (cards: readonly JobCard[]) => void;
let cards: JobCard[] = [];
let counter = 0;
const listeners = new Set<Listener>();

const publish = (next: JobCard[]) => {
  cards = next;
  for (const fn of [...listeners]) fn(cards);
};

export const jobCards = (): readonly JobCard[] => cards;
export function subscribeJobCards(fn: Listener): () => void {
  listeners.add(fn);
  return () => void listeners.delete(fn);
}

const patch = (key: string, fields: Partial<JobCard>) => publish(cards.map((c) => (c.key === key ? { ...c, ...fields } : c)));

export interface JobHandle {
  key: string;
  progress(ratio: number): void;
  setCancel(cancel: (() => void) | null): void;
  done(): void;
  fail(error: unknown): void;
}

export const ERROR_MAX = 140;

export function errorText(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : String(error);
  return text.length > ERROR_MAX ? text.slice(0, ERROR_MAX) : text;
}

export function startJobCard(name: string, cancel: (() => void) | null = null): JobHandle {
  const key = `j${++counter}`;
  publish([...cards, { key, name, progress: -1, error: null, cancel }]);
  const pace = progressPacer();
  return {
    key,
    progress: (ratio) => {
      const p = pace(ratio);
      if (p !== null && cards.find((c) => c.key === key)?.progress !== p) patch(key, { progress: p });
    },
    setCancel: (fn) => patch(key, { cancel: fn }),
    done: () => publish(cards.filter((c) => c.key !== key)),
    // A cancelled job ends as done, without a card.
    fail: (error) => (errorText(error) === "cancelled" ? publish(cards.filter((c) => c.key !== key)) : patch(key, { error: errorText(error), progress: 0, cancel: null })),
  };
}

export const dismissJobCard = (key: string): void => publish(cards.filter((c) => c.key !== key));
export const dismissFailedCards = (): void => publish(cards.filter((c) => c.error === null));

/** Runs work under a card: progress goes to the card, the card goes when it ends, a failure stays on it. */
export async function withJobCard<T>(name: string, work: (job: JobHandle) => Promise<T>): Promise<T | null> {
  const job = startJobCard(name);
  try {
    const out = await work(job);
    job.done();
    return out;
  } catch (e) {
    job.fail(e);
    return null;
  }
}

export function resetJobCardsForTests(): void {
  cards = [];
  counter = 0;
}
