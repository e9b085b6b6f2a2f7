// The rules of the assistant's settings rows: the manner, the card's memory
// and the model it suggests, the standard addresses "Найти" knocks on, and
// the idle and context choices of the local engine.
import type { LlmProbe } from "../../core/native/assistantTools";

export const TONES = ["standard", "snarky"] as const;
export type Tone = (typeof TONES)[number];
export const toneOf = (v: unknown): Tone => (v === "snarky" ? "snarky" : "standard");

/** 20 GiB: enough for the larger model. */
export const BIG_CARD_MB = 20480;
export const gigabytes = (mb: number): string => (mb / 1024).toFixed(1);

/** llama.cpp, Ollama and LM Studio on the loopback address, in this order. */
export const FIND_ADDRESSES = ["http://127.0.0.1:8080", "http://127.0.0.1:11434/v1", "http://127.0.0.1:1234/v1"] as const;
export const DEFAULT_LLM_SERVER = FIND_ADDRESSES[0];

/** Knocks on the standard addresses in order and stops at the first that answers ok. */
export async function findServer(probe: (baseUrl: string) => Promise<LlmProbe>): Promise<{ url: string; result: LlmProbe } | null> {
  for (const url of FIND_ADDRESSES) {
    const result = await probe(url).catch((): LlmProbe => ({ ok: false, models: [], error: "" }));
    if (result.ok) return { url, result };
  }
  return null;
}

export const IDLE_CHOICES = [0, 5, 15, 60] as const;
export const CTX_CHOICES = [0, 4096, 8192, 16384, 32768] as const;

export { ctxOf, idleOf } from "../../assistant";
export const ctxLabel = (ctx: number): string => `${ctx / 1024}K`;
