// What the notes navigator and the notes home list, decided apart from how
// they are drawn.
import type { KestrixDocument, PageRecord } from "../core/model/types";
import { descendants, pageText, pageTitle, parseBlocks, unownedPages } from "../core/pages";
import { translate } from "../core/texts";
import { flatBlocks, pageOwnerInfo } from "./pageInfo";
import { treeRoots } from "./pageTreeRows";

export const SEARCH_LIMIT = 40;
export const RECENT_COUNT = 6;

const isDbRow = (p: PageRecord): boolean => p.dbId !== undefined && p.dbId !== null;

/** Pages whose title or text holds the search text, in document order. */
export function searchPages(pages: readonly PageRecord[], query: string): PageRecord[] {
  const q = query.trim().toLowerCase();
  if (!q) return [];
  const out: PageRecord[] = [];
  for (const p of pages) {
    if (isDbRow(p)) continue;
    if (pageTitle(p).toLowerCase().includes(q) || pageText(p).toLowerCase().includes(q)) out.push(p);
    if (out.length >= SEARCH_LIMIT) break;
  }
  return out;
}

/** The project a page belongs to: its owner project, or the project of its task or note. */
export const pageProject = (doc: KestrixDocument, page: PageRecord): string | null => pageOwnerInfo(doc, page)?.projectId ?? null;

/** The project branches that start open: the open page's project and its ancestors. */
export function openProjectPath(doc: KestrixDocument, page: PageRecord | null | undefined): Set<string> {
  const out = new Set<string>();
  let id = page ? pageProject(doc, page) : null;
  while (id && !out.has(id)) {
    out.add(id);
    const parent: unknown = doc.projects.find((p) => p.id === id)?.parentId;
    id = typeof parent === "string" && parent ? parent : null;
  }
  return out;
}

/** Each top-level free page with the free pages below it: one tree apiece. */
export function freePageTrees(pages: readonly PageRecord[]): { root: PageRecord; pages: PageRecord[] }[] {
  const free = unownedPages(pages);
  return treeRoots(free).map((root) => {
    const below = new Set(descendants(free, root.id).map((p) => p.id));
    return { root, pages: free.filter((p) => p.id === root.id || below.has(p.id)) };
  });
}

const stampOf = (p: PageRecord): string => p.updatedAt ?? p.createdAt ?? "";

export function recentPages(pages: readonly PageRecord[], count = RECENT_COUNT): PageRecord[] {
  return pages
    .filter((p) => !isDbRow(p))
    .sort((a, b) => (stampOf(a) < stampOf(b) ? 1 : stampOf(a) > stampOf(b) ? -1 : 0))
    .slice(0, count);
}

/** A home card's excerpt: the page's text, or how many of its check items are ticked. */
export function pageExcerpt(page: PageRecord): string {
  const blocks = flatBlocks(parseBlocks(page.content) ?? []);
  const checks = blocks.filter((b) => b.type === "checkListItem");
  const rest = blocks.filter((b) => b.type !== "heading" && b.type !== "checkListItem");
  const restText = pageText({ content: JSON.stringify(rest.map((b) => ({ ...b, children: [] }))) });
  if (!restText && checks.length > 0) {
    const ticked = checks.filter((b) => (b.props as { checked?: unknown } | undefined)?.checked === true).length;
    return translate("notes.card.checks", { v0: ticked, v1: checks.length });
  }
  return restText || pageText(page);
}

/** A page cannot be attached to the owner whose first top-level page it already is: it would become its own parent. */
export function canAttachTo(pages: readonly PageRecord[], page: PageRecord, kind: string, id: string): boolean {
  if (page.ownerKind !== kind || page.ownerId !== id) return true;
  return treeRoots(pages.filter((p) => p.ownerKind === kind && p.ownerId === id))[0]?.id !== page.id;
}
