// Pictures an imported data file carries inline (data URLs) are moved to the
// media store and replaced by the references it answers.
import { isRec, type KestrixDocument, type Rec } from "../../core/model/types";

export type SavePicture = (dataUrl: string) => Promise<string>;

const IMG_SRC = /(<img\b[^>]*?\bsrc\s*=\s*)(["'])(data:[^"']*)\2/gi;
const isDataUrl = (v: unknown): v is string => typeof v === "string" && v.startsWith("data:");

async function replaceInHtml(html: string, save: SavePicture): Promise<string> {
  const found = [...html.matchAll(IMG_SRC)];
  if (found.length === 0) return html;
  let out = "";
  let at = 0;
  for (const m of found) {
    out += html.slice(at, m.index) + m[1] + m[2] + (await save(m[3]!)) + m[2];
    at = m.index! + m[0].length;
  }
  return out + html.slice(at);
}

async function canvasText(content: string, save: SavePicture): Promise<string> {
  let value: unknown;
  try {
    value = JSON.parse(content);
  } catch {
    return content;
  }
  if (!isRec(value) || !Array.isArray(value.items)) return content;
  let changed = false;
  const items: unknown[] = [];
  for (const item of value.items) {
    if (isRec(item) && item.type === "img" && isDataUrl(item.src)) {
      items.push({ ...item, src: await save(item.src) });
      changed = true;
    } else items.push(item);
  }
  return changed ? JSON.stringify({ ...value, items }) : content;
}

async function tabsOf(record: Rec, save: SavePicture): Promise<Rec> {
  if (!Array.isArray(record.tabs)) return record;
  const tabs: unknown[] = [];
  for (const tab of record.tabs) {
    if (!isRec(tab) || typeof tab.content !== "string") tabs.push(tab);
    else if (tab.type === "canvas") tabs.push({ ...tab, content: await canvasText(tab.content, save) });
    else tabs.push({ ...tab, content: await replaceInHtml(tab.content, save) });
  }
  return { ...record, tabs };
}

async function blocks(list: unknown[], save: SavePicture): Promise<unknown[]> {
  const out: unknown[] = [];
  for (const block of list) {
    if (!isRec(block)) {
      out.push(block);
      continue;
    }
    let next: Rec = block;
    if (isRec(block.props) && isDataUrl(block.props.url)) next = { ...next, props: { ...block.props, url: await save(block.props.url) } };
    if (Array.isArray(block.children)) next = { ...next, children: await blocks(block.children, save) };
    out.push(next);
  }
  return out;
}

async function pageContent(content: string, save: SavePicture): Promise<string> {
  const trimmed = content.trimStart();
  if (trimmed.startsWith("[")) {
    try {
      const parsed = JSON.parse(content) as unknown;
      if (Array.isArray(parsed)) return JSON.stringify(await blocks(parsed, save));
    } catch {
      // Not blocks after all: read as HTML below.
    }
  }
  return replaceInHtml(content, save);
}

export async function moveEmbeddedPictures(doc: KestrixDocument, save: SavePicture): Promise<KestrixDocument> {
  const each = async (list: readonly Rec[]) => {
    const out: Rec[] = [];
    for (const r of list) out.push(await tabsOf(r, save));
    return out;
  };
  const tasks = await each(doc.tasks);
  const notes = await each(doc.notes);
  const archive = Array.isArray(doc.archive) ? await each(doc.archive.filter(isRec)) : doc.archive;
  const pages = [];
  for (const p of doc.pages) pages.push(typeof p.content === "string" ? { ...p, content: await pageContent(p.content, save) } : p);
  return { ...doc, tasks, notes, archive, pages };
}
