// The picture choice each chat remembers: kept by the card the user presses,
// read by the picture tool. Apart from the tools, which load with the panel.
import type { GenChoice } from "../genRunner";

export type Remembered = Partial<GenChoice> & { at: number };

const remembered = new Map<string, Remembered>();

/** Kept when the user presses a card: later calls of this chat start from it. */
export function rememberGenChoice(chatId: string, choice: GenChoice, at = Date.now()): void {
  remembered.set(chatId, { ...choice, at });
}
export const forgetGenChoice = (chatId: string): boolean => remembered.delete(chatId);
export const rememberedChoice = (chatId: string): Remembered | null => remembered.get(chatId) ?? null;
