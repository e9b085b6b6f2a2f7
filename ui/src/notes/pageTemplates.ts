// Page templates: five built in (their bodies are dictionary texts) and the
// user's own, kept in the document's `pageTemplates`.
import { isRec, type KestrixDocument, type PageRecord, type Rec } from "../core/model/types";
import { parseBlocks, type Block } from "../core/pages";
import { t, type TextKey } from "../core/texts";

export const BUILT_IN_TEMPLATES = ["lesson", "brief", "shoot", "meeting", "review"] as const;
const USER_PREFIX = "u:";

export interface UserTemplate {
  id: string;
  title: string;
  content: string;
}

export interface TemplateEntry {
  id: string;
  title: string;
  sub: string;
  user: boolean;
}

export function userTemplates(doc: KestrixDocument): UserTemplate[] {
  const list = Array.isArray(doc.pageTemplates) ? doc.pageTemplates : [];
  const out: UserTemplate[] = [];
  for (const item of list) {
    if (!isRec(item) || typeof item.id !== "string" || typeof item.content !== "string") continue;
    const id = item.id.startsWith(USER_PREFIX) ? item.id : USER_PREFIX + item.id;
    out.push({ id, title: typeof item.title === "string" ? item.title : "", content: item.content });
  }
  return out;
}

const key = (id: string, part: "title" | "sub" | "body") => `tpl.${id}.${part}` as TextKey;
const untitled = (title: string) => title.trim() || t("common.untitled");

export function listTemplates(doc: KestrixDocument): TemplateEntry[] {
  return [
    ...BUILT_IN_TEMPLATES.map((id) => ({ id, title: t(key(id, "title")), sub: t(key(id, "sub")), user: false })),
    ...userTemplates(doc).map((u) => ({ id: u.id, title: untitled(u.title), sub: t("tpl.user.sub"), user: true })),
  ];
}

const inline = (text: string) => (text ? [{ type: "text", text, styles: {} }] : []);
const block = (type: string, text: string, props: Rec = {}): Block => ({ type, props, content: inline(text), children: [] });

function bodyBlocks(body: string): Block[] {
  const out: Block[] = [];
  for (const raw of body.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line) continue;
    if (line.startsWith("## ")) out.push(block("heading", line.slice(3), { level: 2 }));
    else if (line === "[ ]" || line.startsWith("[ ] ")) out.push(block("checkListItem", line.slice(4), { checked: false }));
    else if (line === "-" || line.startsWith("- ")) out.push(block("bulletListItem", line.slice(2)));
    else out.push(block("paragraph", line));
  }
  return out;
}

// The editor gives inserted blocks new ids only when they carry none.
function withoutIds(blocks: readonly unknown[]): Block[] {
  return blocks.filter(isRec).map((b) => {
    const { id: _id, ...rest } = b as Block;
    return Array.isArray(rest.children) ? { ...rest, children: withoutIds(rest.children) } : rest;
  });
}

export function templateBlocks(id: string, doc: KestrixDocument): Block[] {
  if (id.startsWith(USER_PREFIX)) {
    const found = userTemplates(doc).find((u) => u.id === id);
    const blocks = withoutIds(parseBlocks(found?.content) ?? []);
    return blocks.length ? blocks : [block("paragraph", "")];
  }
  if (!(BUILT_IN_TEMPLATES as readonly string[]).includes(id)) return [block("paragraph", "")];
  return [...bodyBlocks(t(key(id, "body"))), block("paragraph", "")];
}

export function templatePage(id: string, doc: KestrixDocument): { title: string; content: string } {
  const user = id.startsWith(USER_PREFIX) ? userTemplates(doc).find((u) => u.id === id) : undefined;
  const title = id.startsWith(USER_PREFIX) ? untitled(user?.title ?? "") : t(key(id, "title"));
  return { title, content: JSON.stringify(templateBlocks(id, doc)) };
}

export function saveAsTemplate(doc: KestrixDocument, page: Pick<PageRecord, "title" | "content">, makeId: () => string): KestrixDocument {
  const entry: UserTemplate = {
    id: USER_PREFIX + makeId(),
    title: untitled(page.title),
    content: typeof page.content === "string" && page.content !== "" ? page.content : "[]",
  };
  return { ...doc, pageTemplates: [...userTemplates(doc), entry] };
}

export const removeTemplate = (doc: KestrixDocument, id: string): KestrixDocument => ({
  ...doc,
  pageTemplates: userTemplates(doc).filter((u) => u.id !== id),
});
