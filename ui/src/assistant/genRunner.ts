// The picture generation a card's press starts. The generation tools
// register the runner; until they do, a card shows its steps and offers no
// press.
import type { Spend } from "./chats";

export interface GenChoice {
  model: string;
  shape: string;
  size: string;
  quality: string;
}

export type GenOutcome = { ok: true; pic: string; provider: string; spend: Spend | null } | { ok: false; error: string };

export type GenRunner = (job: { chatId: string; prompt: string; choice: GenChoice; count: number }) => Promise<GenOutcome>;

let runner: GenRunner | null = null;

export const setGenRunner = (next: GenRunner | null): void => {
  runner = next;
};
export const genRunner = (): GenRunner | null => runner;
