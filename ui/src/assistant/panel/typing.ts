// The typing-out of a new answer: its length sets the duration within
// bounds, one step every 42 ms, each shown prefix cut back to a word's end.
import { useEffect, useState } from "react";

export const TYPE_STEP_MS = 42;
export const TYPE_MIN_MS = 220;
export const TYPE_MAX_MS = 1400;

export function typingPlan(length: number): { duration: number; perStep: number } {
  const duration = Math.min(TYPE_MAX_MS, Math.max(TYPE_MIN_MS, length * 6));
  return { duration, perStep: Math.max(1, Math.ceil(length / (duration / TYPE_STEP_MS))) };
}

/** The shown prefix at `pos`: back to the last blank or line break when that lies past 60 % of it. */
export function typedPrefix(text: string, pos: number): string {
  if (pos >= text.length) return text;
  const head = text.slice(0, pos);
  const cut = Math.max(head.lastIndexOf(" "), head.lastIndexOf("\n"));
  return cut > pos * 0.6 ? head.slice(0, cut) : head;
}

/** The typed text of an answer; `active` false (or a hidden page) shows it whole at once. */
export function useTyped(text: string, active: boolean): { shown: string; typing: boolean; finish: () => void } {
  const [pos, setPos] = useState(active ? 0 : text.length);
  useEffect(() => {
    if (!active || (typeof document !== "undefined" && document.hidden)) {
      setPos(text.length);
      return;
    }
    setPos(0);
    const { perStep } = typingPlan(text.length);
    const timer = setInterval(() => {
      setPos((p) => {
        const next = p + perStep;
        if (next >= text.length) clearInterval(timer);
        return Math.min(next, text.length);
      });
    }, TYPE_STEP_MS);
    return () => clearInterval(timer);
  }, [text, active]);
  return { shown: typedPrefix(text, pos), typing: pos < text.length, finish: () => setPos(text.length) };
}
