// The picture generation a card's press starts. The generation tools
// register the runner; until they do, a card shows its steps and offers no
// press.
import type { Spend } from "./chats";
import type { Generation } from "./paid";

export interface GenChoice {
  model: string;
  shape: string;
  size: string;
  quality: string;
}

export type GenOutcome =
  | { ok: true; pic: string; pics?: string[]; provider: string; spend: Spend | null; failed?: string }
  | { ok: false; error: string };

/** `job` is the key the run's jobs are registered, aborted and reported under. */
/** `resume` holds the paid jobs of an earlier page life to claim in place of new ones. */
export type GenRunner = (job: {
  chatId: string;
  prompt: string;
  choice: GenChoice;
  count: number;
  job?: string;
  resume?: readonly Generation[];
}) => Promise<GenOutcome>;

let runner: GenRunner | null = null;

export const setGenRunner = (next: GenRunner | null): void => {
  runner = next;
};
export const genRunner = (): GenRunner | null => runner;
