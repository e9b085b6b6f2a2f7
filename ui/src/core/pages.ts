// Notes pages and their tree. A page has an owner (task, note, project, unit
// or none) and a parent; the order of a parent's children follows the page
// links in the parent's own block content, so reordering is an edit of that
// content. Every change is a pure function answering a new value, or null
// when it refuses.
import { isRec, type KestrixDocument, type OwnerKind, type PageRecord, type Rec } from "./model/types";
import { nowIso, uid } from "./model/uid";
import { t } from "./texts";

export type Block = Rec & { type?: unknown; content?: unknown; props?: unknown; children?: unknown };

const OWNER_KINDS: readonly OwnerKind[] = ["task", "note", "project", "unit"];
const MAIN_PAGE_OWNERS: readonly string[] = ["task", "note", "unit"];

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const orNull = <T>(v: T | undefined | null): T | null => (v === undefined || v === null ? null : v);
const isoOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);

export function normalizePage(value: Rec): PageRecord {
  const id = typeof value.id === "string" && value.id !== "" ? value.id : uid();
  const ownerKind = OWNER_KINDS.includes(value.ownerKind as OwnerKind) ? (value.ownerKind as OwnerKind) : null;
  const page: PageRecord = {
    id,
    title: text(value.title),
    content: text(value.content),
    parentId: typeof value.parentId === "string" && value.parentId !== "" ? value.parentId : null,
    ownerKind,
    ownerId: ownerKind ? (orNull(value.ownerId) as string | null) : null,
    createdAt: isoOrNull(value.createdAt),
    updatedAt: isoOrNull(value.updatedAt),
  };
  if (value.dbId !== undefined && value.dbId !== null) page.dbId = value.dbId;
  if (isRec(value.props)) page.props = { ...value.props };
  if (value.taskId !== undefined && value.taskId !== null) page.taskId = value.taskId;
  if (value.starred === true) page.starred = true;
  return page;
}

export interface NewPageFields {
  title?: string;
  content?: string;
  parentId?: string | null;
  ownerKind?: OwnerKind | null;
  ownerId?: string | null;
}

export function createPage(fields: NewPageFields = {}): PageRecord {
  const now = nowIso();
  return {
    id: uid(),
    title: fields.title ?? "",
    content: fields.content ?? "",
    parentId: fields.parentId ?? null,
    ownerKind: fields.ownerKind ?? null,
    ownerId: fields.ownerId ?? null,
    createdAt: now,
    updatedAt: now,
  };
}
export const newPage = createPage;

// ---- Reading ------------------------------------------------------------

const isDbRow = (p: PageRecord): boolean => p.dbId !== undefined && p.dbId !== null;
const sameOwner = (a: PageRecord, b: PageRecord): boolean =>
  (a.ownerKind ?? null) === (b.ownerKind ?? null) && (a.ownerId ?? null) === (b.ownerId ?? null);

export const findPage = (pages: readonly PageRecord[], id: string | null | undefined): PageRecord | undefined =>
  id ? pages.find((p) => p.id === id) : undefined;

export const ownerPages = (pages: readonly PageRecord[], kind: string | null, id: string | null): PageRecord[] =>
  pages.filter((p) => (p.ownerKind ?? null) === kind && (p.ownerId ?? null) === id);

export const unownedPages = (pages: readonly PageRecord[]): PageRecord[] => ownerPages(pages, null, null);

export function rootPages(pages: readonly PageRecord[]): PageRecord[] {
  const ids = new Set(pages.map((p) => p.id));
  return pages.filter((p) => !isDbRow(p) && (!p.parentId || !ids.has(p.parentId)));
}

export const firstRootPage = (pages: readonly PageRecord[], kind: string, id: string): PageRecord | undefined =>
  rootPages(ownerPages(pages, kind, id))[0];
export const rootPageOf = firstRootPage;

/** All descendants of a page, depth-first. */
export function descendants(pages: readonly PageRecord[], id: string): PageRecord[] {
  const byParent = new Map<string, PageRecord[]>();
  for (const p of pages) {
    if (!p.parentId) continue;
    const list = byParent.get(p.parentId) ?? [];
    list.push(p);
    byParent.set(p.parentId, list);
  }
  const out: PageRecord[] = [];
  const seen = new Set<string>([id]);
  const walk = (parent: string): void => {
    for (const child of byParent.get(parent) ?? []) {
      if (seen.has(child.id)) continue; // a broken parent cycle must not loop
      seen.add(child.id);
      out.push(child);
      walk(child.id);
    }
  };
  walk(id);
  return out;
}
export const descendantsOf = descendants;

export function parseBlocks(content: unknown): Block[] | null {
  if (typeof content !== "string" || !content.trim().startsWith("[")) return null;
  try {
    const parsed: unknown = JSON.parse(content);
    return Array.isArray(parsed) ? (parsed as Block[]) : null;
  } catch {
    return null;
  }
}

const childBlocks = (b: Block): Block[] => (Array.isArray(b.children) ? (b.children as Block[]) : []);
const linkTarget = (b: Block): string | null => {
  if (!isRec(b) || b.type !== "pageLink" || !isRec(b.props)) return null;
  return typeof b.props.pageId === "string" ? b.props.pageId : null;
};

/** Page ids linked from the blocks, first link of each, depth-first document order. */
export function linkedIds(blocks: readonly Block[]): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  const walk = (list: readonly Block[]): void => {
    for (const b of list) {
      if (!isRec(b)) continue;
      const target = linkTarget(b);
      if (target && !seen.has(target)) {
        seen.add(target);
        out.push(target);
      }
      walk(childBlocks(b));
    }
  };
  walk(blocks);
  return out;
}

export function childrenInOrder(pages: readonly PageRecord[], parentId: string | null): PageRecord[] {
  const children = pages.filter((p) => (p.parentId ?? null) === parentId && !isDbRow(p));
  const parent = findPage(pages, parentId);
  if (!parent || children.length < 2) return children;
  const order = linkedIds(parseBlocks(parent.content) ?? []);
  const rank = new Map(order.map((id, i) => [id, i]));
  const linked = children.filter((c) => rank.has(c.id)).sort((a, b) => rank.get(a.id)! - rank.get(b.id)!);
  return [...linked, ...children.filter((c) => !rank.has(c.id))];
}

const scopeOf = (pages: readonly PageRecord[], page: PageRecord): PageRecord[] =>
  pages.filter((p) => sameOwner(p, page));

function parentInScope(scope: readonly PageRecord[], page: PageRecord): PageRecord | undefined {
  return findPage(scope, page.parentId);
}

export function siblingsOf(pages: readonly PageRecord[], page: PageRecord): PageRecord[] {
  const scope = scopeOf(pages, page);
  const parent = parentInScope(scope, page);
  return parent ? childrenInOrder(scope, parent.id) : rootPages(scope);
}

/** The first root page of a task's, note's or unit's pages; none for other owners. */
export function mainPageOf(pages: readonly PageRecord[], page: PageRecord): PageRecord | undefined {
  if (!page.ownerKind || !MAIN_PAGE_OWNERS.includes(page.ownerKind)) return undefined;
  return rootPages(scopeOf(pages, page))[0];
}

function inlineText(value: unknown, out: string[]): void {
  if (typeof value === "string") out.push(value);
  else if (Array.isArray(value)) for (const item of value) inlineText(item, out);
  else if (isRec(value)) {
    if (value.type === "tableContent" && Array.isArray(value.rows)) {
      for (const row of value.rows) if (isRec(row) && Array.isArray(row.cells)) for (const c of row.cells) inlineText(c, out);
    } else if (value.type === "link" || value.type === "tableCell") inlineText(value.content, out);
    else if (typeof value.text === "string") out.push(value.text);
    else if (value.content !== undefined) inlineText(value.content, out);
  }
}

function blocksText(blocks: readonly Block[], out: string[]): void {
  for (const b of blocks) {
    if (!isRec(b)) continue;
    inlineText(b.content, out);
    if (isRec(b.props)) {
      if (typeof b.props.name === "string") out.push(b.props.name);
      if (typeof b.props.caption === "string") out.push(b.props.caption);
    }
    blocksText(childBlocks(b), out);
  }
}

const collapse = (s: string): string => s.replace(/\s+/g, " ").trim();

export function pageText(page: Pick<PageRecord, "content"> | undefined | null): string {
  const content = text(page?.content);
  const blocks = parseBlocks(content);
  if (blocks) {
    const out: string[] = [];
    blocksText(blocks, out);
    return collapse(out.join(" "));
  }
  return collapse(content.replace(/<[^>]*>/g, " "));
}

export function pageTitle(page: Pick<PageRecord, "title"> | undefined | null): string {
  const title = text(page?.title).trim();
  return title || t("common.untitled");
}

// ---- Blocks ---------------------------------------------------------------

const paragraph = (line: string): Block => ({
  id: uid(),
  type: "paragraph",
  props: {},
  content: line ? [{ type: "text", text: line, styles: {} }] : [],
  children: [],
});
const linkBlock = (pageId: string): Block => ({ id: uid(), type: "pageLink", props: { pageId }, children: [] });

export function textToParagraphs(value: string): Block[] {
  return value
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "")
    .map(paragraph);
}

function isEmptyParagraph(b: Block | undefined): boolean {
  if (!isRec(b) || b.type !== "paragraph") return false;
  if (b.content === undefined || b.content === null || b.content === "") return true;
  if (!Array.isArray(b.content)) return false;
  const out: string[] = [];
  inlineText(b.content, out);
  return out.join("").trim() === "";
}

export function appendPageLink(blocks: readonly Block[], pageId: string): Block[] {
  const base = isEmptyParagraph(blocks[blocks.length - 1]) ? blocks.slice(0, -1) : [...blocks];
  return [...base, linkBlock(pageId), paragraph("")];
}

export function removePageLinks(blocks: Block[], ids: readonly string[]): Block[] {
  const drop = new Set(ids);
  let changed = false;
  const walk = (list: Block[]): Block[] => {
    const out: Block[] = [];
    let listChanged = false;
    for (const b of list) {
      const target = linkTarget(b);
      if (target && drop.has(target)) {
        listChanged = true;
        continue;
      }
      const kids = childBlocks(b);
      if (kids.length) {
        const next = walk(kids);
        if (next !== kids) {
          listChanged = true;
          out.push({ ...b, children: next });
          continue;
        }
      }
      out.push(b);
    }
    if (!listChanged) return list;
    changed = true;
    return out;
  };
  const result = walk(blocks);
  return changed ? result : blocks;
}

export function insertLinkBefore(blocks: readonly Block[], newId: string, beforeId: string): Block[] | null {
  let done = false;
  const walk = (list: readonly Block[]): Block[] => {
    const out: Block[] = [];
    for (const b of list) {
      if (!done && linkTarget(b) === beforeId) {
        out.push(linkBlock(newId));
        done = true;
        out.push(b);
        continue;
      }
      const kids = childBlocks(b);
      if (!done && kids.length) {
        const next = walk(kids);
        out.push(done ? { ...b, children: next } : b);
        continue;
      }
      out.push(b);
    }
    return out;
  };
  const result = walk(blocks);
  return done ? result : null;
}

// ---- Changing ---------------------------------------------------------

const withPages = (doc: KestrixDocument, pages: PageRecord[]): KestrixDocument => ({ ...doc, pages });

export function updatePage(doc: KestrixDocument, id: string, patch: Partial<PageRecord>): KestrixDocument {
  if (!findPage(doc.pages, id)) return doc;
  const now = nowIso();
  return withPages(
    doc,
    doc.pages.map((p) => (p.id === id ? { ...p, ...patch, updatedAt: now } : p)),
  );
}
export const patchPage = updatePage;

export function deletePageTree(doc: KestrixDocument, id: string): KestrixDocument {
  if (!findPage(doc.pages, id)) return doc;
  const gone = new Set([id, ...descendants(doc.pages, id).map((p) => p.id)]);
  return withPages(
    doc,
    doc.pages.filter((p) => !gone.has(p.id)),
  );
}
export const removePageTree = deletePageTree;

export function moveTreeToOwner(
  doc: KestrixDocument,
  id: string,
  ownerKind: OwnerKind | null,
  ownerId: string | null,
  parentId: string | null,
): KestrixDocument {
  if (!findPage(doc.pages, id)) return doc;
  const moved = new Set([id, ...descendants(doc.pages, id).map((p) => p.id)]);
  const now = nowIso();
  return withPages(
    doc,
    doc.pages.map((p) => {
      if (!moved.has(p.id)) return p;
      const next: PageRecord = { ...p, ownerKind, ownerId, updatedAt: now };
      if (p.id === id) next.parentId = parentId ?? null;
      return next;
    }),
  );
}
export const movePageTree = moveTreeToOwner;

export interface MovePlace {
  parentId: string | null;
  beforeId: string | null;
}

export function movePage(doc: KestrixDocument, id: string, place: MovePlace): KestrixDocument | null {
  const pages = doc.pages;
  const page = findPage(pages, id);
  if (!page || isDbRow(page)) return null;
  const main = mainPageOf(pages, page);
  if (main && main.id === page.id) return null;
  const scope = scopeOf(pages, page);

  const newParent = place.parentId ? findPage(scope, place.parentId) : undefined;
  if (place.parentId) {
    if (!newParent || isDbRow(newParent) || newParent.id === id) return null;
    if (descendants(pages, id).some((d) => d.id === newParent.id)) return null;
  }
  const newParentId = newParent?.id ?? null;

  let anchor = place.beforeId && place.beforeId !== id ? findPage(scope, place.beforeId) : undefined;
  if (anchor) {
    const anchorParent = parentInScope(scope, anchor)?.id ?? null;
    if (anchorParent !== newParentId || isDbRow(anchor)) anchor = undefined;
  }
  if (anchor && !newParentId && main && anchor.id === main.id) {
    const roots = rootPages(scope);
    const i = roots.findIndex((r) => r.id === main.id);
    let next = roots[i + 1];
    if (next && next.id === id) next = roots[i + 2];
    anchor = next;
  }

  const before = siblingsOf(pages, page).map((p) => p.id);
  const oldParent = parentInScope(scope, page);
  const now = nowIso();
  const changed = new Map<string, PageRecord>();
  const edit = (p: PageRecord, patch: Partial<PageRecord>): void => {
    changed.set(p.id, { ...(changed.get(p.id) ?? p), ...patch, updatedAt: now });
  };
  const current = (p: PageRecord): PageRecord => changed.get(p.id) ?? p;

  if (oldParent && oldParent.id !== newParentId) {
    const blocks = parseBlocks(oldParent.content);
    if (blocks) {
      const next = removePageLinks(blocks, [id]);
      if (next !== blocks) edit(oldParent, { content: JSON.stringify(next) });
    }
  }

  let placedByLink = false;
  if (newParent) {
    const content = current(newParent).content;
    const blocks = content.trim() === "" ? [] : parseBlocks(content);
    if (blocks) {
      const without = removePageLinks(blocks, [id]);
      const linked = new Set(linkedIds(without));
      let next: Block[] = without;
      if (anchor && linked.has(anchor.id)) {
        next = insertLinkBefore(without, id, anchor.id) ?? appendPageLink(without, id);
        placedByLink = true;
      } else if (!anchor) {
        const unlinked = pages.filter(
          (p) => p.parentId === newParent.id && p.id !== id && !isDbRow(p) && !linked.has(p.id),
        );
        if (unlinked.length === 0) {
          next = appendPageLink(without, id);
          placedByLink = true;
        }
      }
      if (next !== blocks) edit(newParent, { content: JSON.stringify(next) });
    }
  }

  if ((page.parentId ?? null) !== newParentId) edit(page, { parentId: newParentId });

  let list = pages.map(current);
  if (!placedByLink) {
    const moved = list.find((p) => p.id === id)!;
    list = list.filter((p) => p.id !== id);
    const at = anchor ? list.findIndex((p) => p.id === anchor.id) : -1;
    if (at < 0) list.push(moved);
    else list.splice(at, 0, moved);
  }

  const movedPage = list.find((p) => p.id === id)!;
  const after = siblingsOf(list, movedPage).map((p) => p.id);
  const sameParent = (oldParent?.id ?? null) === newParentId;
  if (sameParent && before.length === after.length && before.every((v, i) => v === after[i])) return null;
  return withPages(doc, list);
}

export type MoveDirection = "up" | "down" | "out";

export function moveTarget(pages: readonly PageRecord[], id: string, direction: MoveDirection): MovePlace | null {
  const page = findPage(pages, id);
  if (!page) return null;
  const scope = scopeOf(pages, page);
  const parent = parentInScope(scope, page);
  const parentId = parent?.id ?? null;
  const sibs = siblingsOf(pages, page);
  const i = sibs.findIndex((p) => p.id === id);
  if (direction === "up") {
    const prev = sibs[i - 1];
    return i > 0 && prev ? { parentId, beforeId: prev.id } : null;
  }
  if (direction === "down") {
    if (i < 0 || i >= sibs.length - 1) return null;
    return { parentId, beforeId: sibs[i + 2]?.id ?? null };
  }
  if (!parent) return null;
  const grand = parentInScope(scope, parent);
  const parentSibs = siblingsOf(pages, parent);
  const pi = parentSibs.findIndex((p) => p.id === parent.id);
  return { parentId: grand?.id ?? null, beforeId: parentSibs[pi + 1]?.id ?? null };
}

export type DropWhere = "inside" | "above" | "below";

export function dropTarget(
  pages: readonly PageRecord[],
  targetId: string,
  where: DropWhere,
  draggedId: string,
): MovePlace | null {
  const target = findPage(pages, targetId);
  if (!target) return null;
  if (where === "inside") return { parentId: target.id, beforeId: null };
  const parentId = parentInScope(scopeOf(pages, target), target)?.id ?? null;
  if (where === "above") return { parentId, beforeId: target.id };
  const sibs = siblingsOf(pages, target).filter((p) => p.id !== draggedId);
  const i = sibs.findIndex((p) => p.id === target.id);
  return { parentId, beforeId: sibs[i + 1]?.id ?? null };
}

const escapeHtml = (s: string): string => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

export function appendText(doc: KestrixDocument, id: string, value: string): KestrixDocument {
  const page = findPage(doc.pages, id);
  if (!page || value.trim() === "") return doc;
  const blocks = page.content.trim() === "" ? [] : parseBlocks(page.content);
  const content = blocks
    ? JSON.stringify([...blocks, ...textToParagraphs(value)])
    : page.content +
      value
        .split(/\r?\n/)
        .map((line) => `<p>${escapeHtml(line)}</p>`)
        .join("");
  return updatePage(doc, id, { content });
}
export const appendToPage = appendText;

export function dropPagesOfOwners(pages: readonly PageRecord[], kind: string, ids: readonly string[]): PageRecord[] {
  const gone = new Set(ids);
  return pages.filter((p) => !(p.ownerKind === kind && p.ownerId !== null && gone.has(p.ownerId)));
}

const isTextTab = (tab: unknown): tab is Rec => isRec(tab) && (tab.type ?? "text") === "text";

export interface OwnerPageOptions {
  title?: string;
  content?: string;
  pageId?: string;
}

export function ensureOwnerPage(
  doc: KestrixDocument,
  kind: "task" | "note",
  id: string,
  tabId: string | null,
  opts: OwnerPageOptions = {},
): { data: KestrixDocument; pageId: string } | null {
  const listKey = kind === "task" ? "tasks" : "notes";
  const records = doc[listKey];
  const record = records.find((r) => r.id === id);
  if (!record) return null;
  const tabs = Array.isArray(record.tabs) ? (record.tabs as unknown[]) : [];
  const tab =
    (tabId ? tabs.find((x) => isTextTab(x) && x.id === tabId) : undefined) ?? tabs.find((x) => isTextTab(x));
  const tabRec = isRec(tab) ? tab : undefined;
  let page = findPage(doc.pages, typeof tabRec?.pageId === "string" ? tabRec.pageId : null);
  page ??= firstRootPage(doc.pages, kind, id);
  let pages = doc.pages;
  let created = false;
  if (!page) {
    page = createPage({
      title: opts.title ?? t("area.notes2"),
      content: opts.content ?? text(tabRec?.content),
      ownerKind: kind,
      ownerId: id,
    });
    if (opts.pageId) page.id = opts.pageId;
    pages = [...pages, page];
    created = true;
  }
  if (!created && tabRec && tabRec.pageId === page.id) return { data: doc, pageId: page.id };
  const newTab: Rec = { id: typeof tabRec?.id === "string" ? tabRec.id : uid(), type: "text", pageId: page.id };
  const nextTabs = tabRec ? tabs.map((x) => (x === tabRec ? newTab : x)) : [...tabs, newTab];
  const nextRecord: Rec = { ...record, tabs: nextTabs };
  if (kind === "note") nextRecord.updatedAt = nowIso();
  return {
    data: { ...doc, pages, [listKey]: records.map((r) => (r === record ? nextRecord : r)) },
    pageId: page.id,
  };
}

/** The first page of a task or note, made from its text tab when it has one. */
export const createRootPage = (
  doc: KestrixDocument,
  kind: "task" | "note",
  id: string,
  tabId: string | null,
  opts: { title?: string } = {},
): { data: KestrixDocument; pageId: string } | null => ensureOwnerPage(doc, kind, id, tabId, opts);

export function copyOwnerPages(
  doc: KestrixDocument,
  kind: string,
  id: string,
  newOwnerId: string,
): { pages: PageRecord[]; map: Record<string, string> } {
  const source = ownerPages(doc.pages, kind, id);
  const map: Record<string, string> = {};
  for (const p of source) map[p.id] = uid();
  const now = nowIso();
  const pages = source.map((p) => {
    let content = p.content;
    for (const [from, to] of Object.entries(map)) content = content.split(from).join(to);
    return {
      ...p,
      id: map[p.id]!,
      content,
      parentId: p.parentId && map[p.parentId] ? map[p.parentId]! : null,
      ownerId: newOwnerId,
      createdAt: now,
      updatedAt: now,
    };
  });
  return { pages, map };
}

export interface TabExport {
  title: string;
  type: string;
  content: string;
}

export function tabAsExport(doc: KestrixDocument, tab: Rec): TabExport {
  const type = typeof tab.type === "string" ? tab.type : "text";
  if (type === "text") {
    const page = findPage(doc.pages, typeof tab.pageId === "string" ? tab.pageId : null);
    return { title: page?.title || t("kind.page"), type: "text", content: page?.content ?? "" };
  }
  return { title: text(tab.name), type, content: text(tab.content) };
}

export function tabFromExport(
  doc: KestrixDocument,
  form: Partial<TabExport>,
  ownerKind: OwnerKind | null,
  ownerId: string | null,
): { data: KestrixDocument; tab: Rec } {
  const type = form.type ?? "text";
  if (type === "text") {
    const page = createPage({ title: form.title || t("kind.page"), content: form.content ?? "", ownerKind, ownerId });
    return { data: withPages(doc, [...doc.pages, page]), tab: { id: uid(), type: "text", pageId: page.id } };
  }
  return { data: doc, tab: { id: uid(), name: form.title || t("kind.page"), type, content: form.content ?? "" } };
}
