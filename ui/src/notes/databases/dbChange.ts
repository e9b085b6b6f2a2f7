// Every database edit reads the document at the moment of the edit and hands
// the result to the store.
import type { KestrixDocument } from "../../core/model/types";
import { appStore } from "../../core/store";

export function changeDoc(fn: (doc: KestrixDocument) => KestrixDocument): void {
  const doc = appStore.getState().data;
  if (!doc) return;
  const next = fn(doc);
  if (next !== doc) appStore.getState().persist(next);
}

const COLOURS: Record<string, string> = {
  amber: "var(--qn-amber)",
  blue: "#7A8FD4",
  green: "#5BA97C",
  red: "var(--qn-danger)",
  violet: "#9B7ED4",
  cyan: "#5BA9A9",
  pink: "#D47EA9",
  grey: "var(--qn-muted)",
};

/** A choice's colour, and its chip background at alpha 0x22. */
export function optionColours(color: string): { color: string; background: string } {
  const c = COLOURS[color] ?? COLOURS.grey!;
  return { color: c, background: `color-mix(in srgb, ${c} 13.3%, transparent)` };
}
