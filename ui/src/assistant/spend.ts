// What one turn cost: every model call of the turn and its follow-ups adds
// to the accumulator of the chat, and the spend note takes it at the end.
import type { Spend } from "./chats";

interface Acc {
  chatId: string;
  kopecks: number;
  tokens: number;
  named: boolean;
  tokensIn: number;
  tokensOut: number;
  free: boolean;
  any: boolean;
}

let acc: Acc | null = null;

export function spendBegin(chatId: string): void {
  acc = { chatId, kopecks: 0, tokens: 0, named: false, tokensIn: 0, tokensOut: 0, free: true, any: false };
}

export interface SpendPart {
  free?: boolean;
  tokens?: number | null;
  tokensIn?: number;
  tokensOut?: number;
}

const count = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);

/** Records a call that charged, was free, or at least reported its input. */
export function spendAdd(kopecks: number, part: SpendPart = {}): void {
  if (!acc) return;
  const charged = count(kopecks);
  const free = part.free === true;
  if (charged <= 0 && !free && count(part.tokensIn) <= 0) return;
  acc.kopecks += charged;
  if (typeof part.tokens === "number" && Number.isFinite(part.tokens)) {
    acc.tokens += part.tokens;
    acc.named = true;
  }
  acc.tokensIn += count(part.tokensIn);
  acc.tokensOut += count(part.tokensOut);
  if (!free) acc.free = false;
  acc.any = true;
}

/** The chat the accumulator counts for, or null. */
export const spendChat = (): string | null => acc?.chatId ?? null;

export function spendTake(): Spend | null {
  const a = acc;
  acc = null;
  if (!a?.any) return null;
  return {
    kopecks: Math.round(a.kopecks * 1e6) / 1e6,
    tokens: a.named ? Math.round(a.tokens * 1e6) / 1e6 : null,
    tokensIn: a.tokensIn,
    tokensOut: a.tokensOut,
    free: a.free,
  };
}
