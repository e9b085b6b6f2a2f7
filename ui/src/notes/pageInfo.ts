// What the page view shows around the editor: the trail, the edited stamp,
// the headings and the pages that mention this one.
import { addDays, dayKey, shortDayMonth } from "../core/days";
import { clockText, taskSlots } from "../core/model/slotEdits";
import { isRec, type KestrixDocument, type OwnerKind, type PageRecord, type Rec } from "../core/model/types";
import { findPage, parseBlocks, type Block } from "../core/pages";
import { t, translate } from "../core/texts";

export interface TrailEntry {
  kind: OwnerKind | "page";
  id: string;
  label: string;
  color?: string;
}

export interface OwnerInfo {
  kind: OwnerKind;
  id: string;
  label: string;
  projectId: string | null;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const labelOf = (r: Rec | undefined): string => str(r?.name).trim() || str(r?.title).trim() || t("common.untitled");

function ownerList(doc: KestrixDocument, kind: OwnerKind): Rec[] {
  if (kind === "task") return doc.tasks;
  if (kind === "note") return doc.notes;
  if (kind === "unit") return doc.units;
  return doc.projects;
}

export function pageOwnerInfo(doc: KestrixDocument, page: PageRecord): OwnerInfo | null {
  if (!page.ownerKind || !page.ownerId) return null;
  const owner = ownerList(doc, page.ownerKind).find((r) => r.id === page.ownerId);
  if (!owner) return null;
  const label = page.ownerKind === "unit" || page.ownerKind === "project" ? str(owner.name).trim() || t("common.untitled") : labelOf(owner);
  const projectId = page.ownerKind === "project" ? page.ownerId : str(owner.projectId) || null;
  return { kind: page.ownerKind, id: page.ownerId, label, projectId };
}

/** The project and its ancestors, the top direction first; a loop stops the chain. */
function projectChain(doc: KestrixDocument, projectId: string): TrailEntry[] {
  const out: TrailEntry[] = [];
  const seen = new Set<string>();
  let id: string | null = projectId;
  while (id && !seen.has(id)) {
    seen.add(id);
    const project = doc.projects.find((p) => p.id === id);
    if (!project) break;
    const entry: TrailEntry = { kind: "project", id, label: str(project.name).trim() || t("common.untitled") };
    if (typeof project.color === "string") entry.color = project.color;
    out.unshift(entry);
    id = str(project.parentId) || null;
  }
  return out;
}

export function pageTrail(doc: KestrixDocument, page: PageRecord): TrailEntry[] {
  const owner = pageOwnerInfo(doc, page);
  const out: TrailEntry[] = owner?.projectId ? projectChain(doc, owner.projectId) : [];
  if (owner && owner.kind !== "project") out.push({ kind: owner.kind, id: owner.id, label: owner.label });
  const parents: TrailEntry[] = [];
  const seen = new Set<string>([page.id]);
  let parent = findPage(doc.pages, page.parentId);
  while (parent && !seen.has(parent.id) && parent.ownerKind === page.ownerKind && parent.ownerId === page.ownerId) {
    seen.add(parent.id);
    parents.unshift({ kind: "page", id: parent.id, label: parent.title.trim() || t("common.untitled") });
    parent = findPage(doc.pages, parent.parentId);
  }
  return [...out, ...parents];
}

export const trailText = (trail: readonly TrailEntry[]): string => trail.map((e) => e.label).join(" › ");

const hhmm = (d: Date): string => `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;

export function editedStamp(iso: string | null | undefined, opts: { card?: boolean } = {}, now: Date = new Date()): string {
  if (!iso) return "";
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return "";
  const day = dayKey(at);
  if (day === dayKey(now)) return translate(opts.card ? "page.edited_today_card" : "page.edited_today", { v0: hhmm(at) });
  if (day === dayKey(addDays(now, -1))) return t("page.edited_yesterday");
  const [d, m] = shortDayMonth(day).split(" ");
  return translate("page.edited_on", { v0: d, v1: m });
}

export interface HeadingEntry {
  text: string;
  level: number;
}

function inlineText(content: unknown): string {
  if (!Array.isArray(content)) return "";
  return content.map((c) => (isRec(c) ? (typeof c.text === "string" ? c.text : inlineText(c.content)) : "")).join("");
}

/** Every block of the content, children included, depth first. */
export function flatBlocks(blocks: readonly Block[]): Block[] {
  const out: Block[] = [];
  const walk = (list: readonly unknown[]) => {
    for (const b of list) {
      if (!isRec(b)) continue;
      out.push(b as Block);
      if (Array.isArray(b.children)) walk(b.children);
    }
  };
  walk(blocks);
  return out;
}

export function pageHeadings(page: Pick<PageRecord, "content">): HeadingEntry[] {
  return flatBlocks(parseBlocks(page.content) ?? [])
    .filter((b) => b.type === "heading")
    .map((b) => {
      const level = isRec(b.props) && typeof b.props.level === "number" ? b.props.level : 1;
      return { text: inlineText(b.content), level };
    });
}

/** Pages other than this one whose stored content links it; each once. */
export function pageBacklinks(pages: readonly PageRecord[], id: string): PageRecord[] {
  const member = `"pageId":${JSON.stringify(id)}`;
  return pages.filter((p) => p.id !== id && (p.dbId === undefined || p.dbId === null) && p.content.includes(member));
}

export interface FrameRef {
  kind: string;
  objectId: string;
  tabId: string;
}

/** One reference per distinct canvas tab that the page's frame blocks show. */
export function frameRefs(page: Pick<PageRecord, "content">): FrameRef[] {
  const seen = new Set<string>();
  const out: FrameRef[] = [];
  for (const b of flatBlocks(parseBlocks(page.content) ?? [])) {
    if (b.type !== "canvasFrame" || !isRec(b.props)) continue;
    const ref = { kind: str(b.props.kind), objectId: str(b.props.objectId), tabId: str(b.props.tabId) };
    const key = `${ref.kind}|${ref.objectId}|${ref.tabId}`;
    if (!ref.objectId || seen.has(key)) continue;
    seen.add(key);
    out.push(ref);
  }
  return out;
}

export interface OwnerCard {
  title: string;
  sub: string;
  owner: OwnerInfo;
}

/** A task's date for its card: today, tomorrow or the day and short month, with its start time. */
function taskWhen(task: Rec, now: Date): string {
  const date = str(task.date);
  if (!date) return "";
  const day =
    date === dayKey(now) ? t("page.when.today") : date === dayKey(addDays(now, 1)) ? t("page.when.tomorrow") : shortDayMonth(date);
  const start = taskSlots(task)[0]?.startMin;
  return typeof start === "number" ? `${day} ${clockText(start)}` : day;
}

/** The card of the task, note or work item that owns the page; none for a project page or a free one. */
export function ownerCard(doc: KestrixDocument, page: PageRecord, now: Date = new Date()): OwnerCard | null {
  const owner = pageOwnerInfo(doc, page);
  if (!owner || owner.kind === "project") return null;
  if (owner.kind === "note") return { title: owner.label, sub: t("kind.note"), owner };
  const parts = [t("kind.task_title")];
  if (owner.kind === "task") {
    const task = doc.tasks.find((r) => r.id === owner.id)!;
    const when = task.done === true ? t("task.closed_lc") : taskWhen(task, now);
    if (when) parts.push(when);
  }
  return { title: owner.label, sub: parts.join(" · "), owner };
}

export interface FrameCard {
  title: string;
  ref: FrameRef;
}

/** One card per canvas tab the page's frame blocks show, while that tab still exists. */
export function frameCards(doc: KestrixDocument, page: Pick<PageRecord, "content">): FrameCard[] {
  const out: FrameCard[] = [];
  for (const ref of frameRefs(page)) {
    if (ref.kind !== "task" && ref.kind !== "note" && ref.kind !== "unit") continue;
    const owner = ownerList(doc, ref.kind).find((r) => r.id === ref.objectId);
    if (!owner) continue;
    const tabs = Array.isArray(owner.tabs) ? owner.tabs.filter(isRec) : [];
    const tab = tabs.find((x) => x.id === ref.tabId);
    // A work item's canvas is the item's own; it has no tab list to check.
    if (!tab && ref.kind !== "unit") continue;
    out.push({ title: str(tab?.name).trim() || labelOf(owner), ref });
  }
  return out;
}
