// Nesting one composition in another: refused when it would contain itself.
import type { MontageProject } from "../types";
import { editText } from "../texts";

/** The compositions that a composition shows through its comp sources, directly or deeper. */
export function nestedComps(project: Pick<MontageProject, "timelines" | "sources">, compId: string): Set<string> {
  const out = new Set<string>();
  const stack = [compId];
  while (stack.length) {
    const id = stack.pop();
    const comp = project.timelines.find((c) => c.id === id);
    for (const clip of comp?.clips ?? []) {
      const src = project.sources.find((s) => s.id === clip.sourceId);
      if (src?.kind === "comp" && src.compId && !out.has(src.compId)) (out.add(src.compId), stack.push(src.compId));
    }
  }
  return out;
}

/** The refusal text when placing `innerId` into `outerId` would nest a composition in itself, else null. */
export function nestingRefusal(project: Pick<MontageProject, "timelines" | "sources">, outerId: string, innerId: string): string | null {
  return innerId === outerId || nestedComps(project, innerId).has(outerId) ? editText("nest_self") : null;
}
