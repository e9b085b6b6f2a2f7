// The composition tab strip's rules apart from its view: which tabs show,
// where a dragged tab lands, and the edits the strip makes.
import { closeCompTab, openComposition, type Composition, type MontageProject } from "../../montage";

/** One tab per open id that names a composition, in that order. */
export const shownTabs = (project: MontageProject): Composition[] =>
  project.openComps.map((id) => project.timelines.find((c) => c.id === id)).filter((c): c is Composition => !!c);

/** The index of the first tab whose centre lies right of x; the end when none. */
export function insertionIndex(centres: readonly number[], x: number): number {
  const i = centres.findIndex((c) => c > x);
  return i < 0 ? centres.length : i;
}

/** The order with `id` moved to the insertion index (counted before the move). */
export function reorderTabs(order: readonly string[], id: string, index: number): string[] {
  const from = order.indexOf(id);
  if (from < 0) return [...order];
  const rest = order.filter((x) => x !== id);
  const at = Math.max(0, Math.min(rest.length, index > from ? index - 1 : index));
  return [...rest.slice(0, at), id, ...rest.slice(at)];
}

export const activateTab = (project: MontageProject, id: string): MontageProject =>
  project.activeId === id ? project : openComposition(project, id);

export { closeCompTab };
