// The one flat list every page export starts from: rows made from a page's
// blocks, from older HTML content, or from plain text.
import { isRec, type PageRecord } from "../model/types";
import { parseBlocks, type Block } from "../pages";

export type ExportKind = "h" | "li" | "quote" | "code" | "p" | "img";

export interface ExportRow {
  kind: ExportKind;
  text: string;
  level?: number;
  ordered?: boolean;
  src?: string;
  data?: string;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");

/** A text item's text, a link's words; nothing else has text of its own. */
function inlineText(content: unknown): string {
  if (typeof content === "string") return content;
  if (!Array.isArray(content)) return "";
  return content
    .map((item: unknown) => {
      if (!isRec(item)) return "";
      if (item.type === "link") return inlineText(item.content);
      return str(item.text);
    })
    .join("");
}

const LIST_KINDS = new Set(["bulletListItem", "numberedListItem", "checkListItem"]);

function headingLevel(b: Block, type: string): number {
  const props = isRec(b.props) ? b.props : {};
  const fromProps = typeof props.level === "number" ? props.level : Number.parseInt(str(props.level), 10);
  const digits = Number.parseInt(type.replace(/\D+/g, ""), 10);
  const level = Number.isFinite(fromProps) ? fromProps : Number.isFinite(digits) ? digits : 1;
  return Math.min(4, Math.max(1, level));
}

function blockRow(b: Block): ExportRow | null {
  const type = str(b.type);
  const props = isRec(b.props) ? b.props : {};
  const text = inlineText(b.content);
  if (type === "image" || type === "picture") return { kind: "img", text: str(props.caption), src: str(props.url) };
  if (type.startsWith("heading")) return { kind: "h", text, level: headingLevel(b, type) };
  if (LIST_KINDS.has(type)) return { kind: "li", text, ordered: type === "numberedListItem" };
  if (type === "quote") return { kind: "quote", text };
  if (type === "codeBlock") return { kind: "code", text };
  return text.trim() ? { kind: "p", text } : null;
}

/** Depth first, a block before its children; tables and the program's blocks leave no row. */
export function blocksToRows(blocks: readonly Block[]): ExportRow[] {
  const out: ExportRow[] = [];
  const walk = (list: readonly unknown[]) => {
    for (const b of list) {
      if (!isRec(b)) continue;
      const row = blockRow(b);
      if (row) out.push(row);
      if (Array.isArray(b.children)) walk(b.children);
    }
  };
  walk(blocks);
  return out;
}

function elementRows(el: Element, out: ExportRow[]): void {
  const tag = el.tagName.toLowerCase();
  const text = el.textContent ?? "";
  if (tag === "img") out.push({ kind: "img", text: el.getAttribute("alt") ?? "", src: el.getAttribute("src") ?? "" });
  else if (/^h[1-4]$/.test(tag)) out.push({ kind: "h", text, level: Number(tag[1]) });
  else if (tag === "li") out.push({ kind: "li", text, ordered: el.parentElement?.tagName.toLowerCase() === "ol" });
  else if (tag === "blockquote") out.push({ kind: "quote", text });
  else if (tag === "pre") out.push({ kind: "code", text });
  else if (tag === "ul" || tag === "ol" || tag === "div") for (const child of Array.from(el.children)) elementRows(child, out);
  else if (text.trim()) out.push({ kind: "p", text });
}

/** Over the top-level elements of the parsed body; text outside elements is ignored. */
export function htmlToRows(html: string): ExportRow[] {
  const body = new DOMParser().parseFromString(html, "text/html").body;
  const out: ExportRow[] = [];
  for (const el of Array.from(body.children)) elementRows(el, out);
  return out;
}

const FENCE = /^\s*```/;
const HEADING = /^(#{1,4})\s+(.*)$/;
const QUOTE = /^\s*>\s?(.*)$/;
const BULLET = /^\s*[-*•]\s+(.*)$/;
const NUMBERED = /^\s*\d+[.)]\s+(.*)$/;

function lineRow(line: string): ExportRow {
  const trimmed = line.trim();
  const h = HEADING.exec(trimmed);
  if (h) return { kind: "h", text: h[2]!.trim(), level: h[1]!.length };
  const q = QUOTE.exec(line);
  if (q) return { kind: "quote", text: q[1]!.trim() };
  const b = BULLET.exec(line);
  if (b) return { kind: "li", text: b[1]!.trim(), ordered: false };
  const n = NUMBERED.exec(line);
  if (n) return { kind: "li", text: n[1]!.trim(), ordered: true };
  return { kind: "p", text: trimmed };
}

/** Rows of a plain text, line by line, with fenced code blocks kept raw. */
export function textExportRows(text: string): ExportRow[] {
  const out: ExportRow[] = [];
  let code: string[] | null = null;
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.replace(/\s+$/, "");
    if (FENCE.test(line)) {
      if (code) out.push({ kind: "code", text: code.join("\n") });
      code = code ? null : [];
      continue;
    }
    if (code) {
      code.push(line);
      continue;
    }
    if (!line.trim()) continue;
    out.push(lineRow(line));
  }
  if (code) out.push({ kind: "code", text: code.join("\n") });
  return out;
}

export function pageExportRows(page: Pick<PageRecord, "content">): ExportRow[] {
  const blocks = parseBlocks(page.content);
  if (blocks) return blocksToRows(blocks);
  return typeof page.content === "string" && page.content.trim() ? htmlToRows(page.content) : [];
}
