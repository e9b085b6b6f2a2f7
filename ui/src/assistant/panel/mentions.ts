// What the composer offers while a mention is being typed: "/" commands at
// the very start of the text, and "@" for the open canvas or page, tasks and
// notes pages. The mention is the run after the sign up to the next blank.
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import type { AssistantContext } from "../context";
import { areaName } from "../prompt";

export interface Mention {
  kind: "@" | "/";
  query: string;
  start: number;
  end: number;
}

export interface MentionItem {
  key: string;
  label: string;
  sub: string;
  insert: string;
}

const BEFORE = /(^|\s)([@/])([^\s@/]*)$/u;
const AFTER = /^[^\s@/]*/u;

/** The mention the caret stands in, or null. */
export function mentionAt(text: string, caret: number): Mention | null {
  const m = BEFORE.exec(text.slice(0, caret));
  if (!m) return null;
  const start = m.index + m[1]!.length;
  const kind = m[2] as "@" | "/";
  if (kind === "/" && start !== 0) return null;
  const end = caret + (AFTER.exec(text.slice(caret))?.[0].length ?? 0);
  return { kind, query: m[3]!, start, end };
}

const COMMANDS = ["картинка", "план", "blender"] as const;

const has = (title: string, query: string): boolean => title.toLocaleLowerCase().includes(query.toLocaleLowerCase());
const mark = (label: string, title: string): string => `@${label} «${title}» `;
const titleOf = (r: Rec): string => (typeof r.title === "string" ? r.title : typeof r.name === "string" ? r.name : "");
const closed = (task: Rec): boolean => task.done === true || task.status === "done";

function openNow(ctx: Readonly<AssistantContext>, query: string): MentionItem[] {
  const out: MentionItem[] = [];
  if (ctx.canvasName && has(ctx.canvasName, query)) out.push({ key: "open:canvas", label: ctx.canvasName, sub: t("panel.m_open"), insert: mark(t("panel.m_canvas"), ctx.canvasName) });
  if (ctx.noteTitle && has(ctx.noteTitle, query)) out.push({ key: "open:page", label: ctx.noteTitle, sub: t("panel.m_open"), insert: mark(t("panel.m_page"), ctx.noteTitle) });
  return out;
}

/** The choices for a mention: commands by prefix, or the open object, then up to 5 tasks (open ones first) and 4 pages. */
export function mentionItems(m: Mention, doc: KestrixDocument | null, ctx: Readonly<AssistantContext>): MentionItem[] {
  if (m.kind === "/") {
    const q = m.query.toLocaleLowerCase();
    return COMMANDS.filter((c) => c.startsWith(q)).map((c) => ({ key: `cmd:${c}`, label: `/${c}`, sub: t(`panel.cmd_${c}`), insert: `/${c} ` }));
  }
  const tasks = (doc?.tasks ?? [])
    .filter((task) => titleOf(task) && has(titleOf(task), m.query))
    .sort((a, b) => Number(closed(a)) - Number(closed(b)))
    .slice(0, 5)
    .map((task) => ({ key: `task:${String(task.id)}`, label: titleOf(task), sub: t(closed(task) ? "panel.m_closed" : "panel.m_task"), insert: mark(t("panel.m_task_label"), titleOf(task)) }));
  const pages = (doc?.pages ?? [])
    .filter((p) => p.title && has(p.title, m.query))
    .slice(0, 4)
    .map((p) => ({ key: `page:${p.id}`, label: p.title, sub: t("panel.m_notes_page"), insert: mark(t("panel.m_page"), p.title) }));
  return [...openNow(ctx, m.query), ...tasks, ...pages];
}

/** The text with the mention replaced by the item, and the caret after it. */
export function insertMention(text: string, m: Mention, item: MentionItem): { text: string; caret: number } {
  const rest = text.slice(m.end).replace(/^ /, "");
  return { text: text.slice(0, m.start) + item.insert + rest, caret: m.start + item.insert.length };
}

/** "@" put at the caret, with a blank before it when the text before has none. */
export function withAt(text: string, caret: number): { text: string; caret: number } {
  const before = text.slice(0, caret);
  const lead = before === "" || /\s$/u.test(before) ? "@" : " @";
  return { text: before + lead + text.slice(caret), caret: caret + lead.length };
}

/** The label of what is open now, for the focus row. */
export function focusLabel(ctx: Readonly<AssistantContext>): string {
  if (ctx.canvasName) return `${t("panel.m_canvas")} «${ctx.canvasName}»`;
  if (ctx.noteTitle) return `${t("panel.m_page")} «${ctx.noteTitle}»`;
  return ctx.area ? areaName(ctx.area) : "";
}
