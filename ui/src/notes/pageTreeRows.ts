// The rows a page tree draws: top entries, then each page's children in link
// order, every walk guarded by a visited set so an imported parent loop
// cannot hang the tree.
import type { PageRecord } from "../core/model/types";
import { childrenInOrder, mainPageOf, rootPages } from "../core/pages";

export interface TreeRow {
  page: PageRecord;
  depth: number;
  hasChildren: boolean;
}

const isDbRow = (p: PageRecord): boolean => p.dbId !== undefined && p.dbId !== null;

/**
 * Top entries: the pages without a parent in the set, then, for a parent
 * chain that loops, its first page in list order.
 */
export function treeRoots(pages: readonly PageRecord[]): PageRecord[] {
  const roots = rootPages(pages);
  const reached = new Set<string>();
  const mark = (id: string): void => {
    const stack = [id];
    while (stack.length) {
      const next = stack.pop()!;
      if (reached.has(next)) continue;
      reached.add(next);
      for (const c of childrenInOrder(pages, next)) stack.push(c.id);
    }
  };
  for (const r of roots) mark(r.id);
  const out = [...roots];
  for (const p of pages) {
    if (isDbRow(p) || reached.has(p.id)) continue;
    out.push(p);
    mark(p.id);
  }
  return out;
}

export function treeRows(pages: readonly PageRecord[], collapsed: ReadonlySet<string> = new Set()): TreeRow[] {
  const rows: TreeRow[] = [];
  const seen = new Set<string>();
  const roots = treeRoots(pages);
  const topIds = new Set(roots.map((r) => r.id));
  const walk = (page: PageRecord, depth: number): void => {
    seen.add(page.id);
    // A looped page shown at the top is not repeated under its parent.
    const kids = childrenInOrder(pages, page.id).filter((c) => !seen.has(c.id) && !topIds.has(c.id));
    rows.push({ page, depth, hasChildren: kids.length > 0 });
    if (collapsed.has(page.id)) return;
    for (const child of kids) if (!seen.has(child.id)) walk(child, depth + 1);
  };
  for (const r of roots) if (!seen.has(r.id)) walk(r, 0);
  return rows;
}

export type DropPosition = "above" | "below" | "inside";

/** The pointer's height within a row: the top 28 % places above, the bottom 28 % below. */
export function dropPosition(offsetY: number, height: number): DropPosition {
  const at = height > 0 ? offsetY / height : 0.5;
  if (at < 0.28) return "above";
  if (at > 0.72) return "below";
  return "inside";
}

/** Left indent of a row in pixels. */
export const rowIndent = (depth: number, indent: number, dense: boolean): number =>
  dense ? 10 + indent + depth * 16 : 8 + indent + depth * 14;

/** The main page of every task, note or work item among the pages. */
export function mainPageIds(pages: readonly PageRecord[]): Set<string> {
  const out = new Set<string>();
  const owners = new Set<string>();
  for (const p of pages) {
    const key = `${p.ownerKind ?? ""}:${p.ownerId ?? ""}`;
    if (owners.has(key)) continue;
    owners.add(key);
    const main = mainPageOf(pages, p);
    if (main) out.add(main.id);
  }
  return out;
}
