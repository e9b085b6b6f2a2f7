// The streamed text of every running chat call: one "llm:delta" listener for
// the page keeps the text of each job, and every subscriber of a job gets
// the whole text on each piece.
import { listen } from "../core/bridge";
import { LLM_DELTA, type LlmDelta } from "../core/native/llm";
import { tellAll } from "./listeners";

type Listener = (text: string) => void;

const buffers = new Map<string, string>();
const subscribers = new Map<string, Set<Listener>>();
let listening: Promise<unknown> | null = null;

/** Takes one piece: `start` restarts the job's text, else the piece is appended. */
export function streamPiece(payload: unknown): void {
  const p = payload as Partial<LlmDelta> | null;
  if (!p || typeof p.job !== "string" || typeof p.text !== "string") return;
  const text = p.start ? p.text : (buffers.get(p.job) ?? "") + p.text;
  buffers.set(p.job, text);
  const set = subscribers.get(p.job);
  if (set) tellAll(set, text);
}

function ensureListener(): void {
  listening ??= listen(LLM_DELTA, (e) => streamPiece(e.payload)).catch(() => {
    listening = null; // outside the program; the next subscriber tries again
  });
}

export function streamSubscribe(job: string, callback: Listener): () => void {
  ensureListener();
  let set = subscribers.get(job);
  if (!set) {
    set = new Set();
    subscribers.set(job, set);
  }
  set.add(callback);
  const now = buffers.get(job);
  if (now !== undefined) callback(now);
  return () => {
    const current = subscribers.get(job);
    current?.delete(callback);
    if (current?.size === 0) subscribers.delete(job);
  };
}

export function streamClear(job: string): void {
  buffers.delete(job);
  const set = subscribers.get(job);
  if (set) tellAll(set, "");
}

export const streamText = (job: string): string => buffers.get(job) ?? "";
