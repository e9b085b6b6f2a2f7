// The text writers of a page export: plain text, Markdown, an HTML page and
// the printable HTML handed to the print dialog or the PDF printer.
import { currentLanguage, t, translate } from "../texts";
import type { ExportRow } from "./exportRows";

const RULE_MAX = 60;

/** Runs of three or more line breaks become two; trimmed, ending with one line break. */
function tidy(lines: readonly string[]): string {
  return `${lines.join("\n").replace(/\n{3,}/g, "\n\n").trim()}\n`;
}

const blank = (row: ExportRow): boolean => !row.text.trim();

export function plainTextExport(title: string, rows: readonly ExportRow[]): string {
  const out: string[] = [];
  if (title) out.push(title, "=".repeat(Math.min(title.length, RULE_MAX)), "");
  for (const row of rows) {
    if (row.kind === "img") {
      out.push(row.text.trim() ? translate("page.image_named", { v0: row.text.trim() }) : t("page.image_plain"), "");
      continue;
    }
    if (blank(row)) continue;
    const text = row.text.trim();
    if (row.kind === "h") out.push("", text, "-".repeat(Math.min(text.length, RULE_MAX)), "");
    else if (row.kind === "li") out.push(`• ${text}`);
    else out.push(`${row.kind === "quote" ? "> " : ""}${text}`, "");
  }
  return tidy(out);
}

const mdEscape = (s: string): string => s.replace(/[*_`[\]]/g, (c) => `\\${c}`);

export function markdownExport(title: string, rows: readonly ExportRow[]): string {
  const out: string[] = [];
  if (title) out.push(`# ${mdEscape(title)}`, "");
  let prev: ExportRow | null = null;
  for (const row of rows) {
    if (prev?.kind === "li" && row.kind !== "li") out.push("");
    prev = row;
    if (row.kind === "img") {
      const caption = row.text.trim();
      out.push(caption ? translate("page.image_named_i", { v0: mdEscape(caption) }) : t("page.image_plain_i"), "");
      continue;
    }
    if (blank(row)) continue;
    const text = mdEscape(row.text.trim());
    if (row.kind === "h") out.push("", `${"#".repeat(Math.min(6, Math.max(2, (row.level ?? 1) + 1)))} ${text}`, "");
    else if (row.kind === "li") out.push(`${row.ordered ? "1." : "-"} ${text}`);
    else if (row.kind === "quote") out.push(`> ${text}`, "");
    else if (row.kind === "code") out.push("```", row.text, "```", "");
    else out.push(text, "");
  }
  return tidy(out);
}

const escHtml = (s: string): string => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
const escAttr = (s: string): string => escHtml(s).replace(/"/g, "&quot;");

/** The body elements of the rows; lists open and close around runs of items. */
function bodyHtml(rows: readonly ExportRow[], esc: (s: string) => string, heading: (level: number) => number, picture: (row: ExportRow) => string): string[] {
  const out: string[] = [];
  let list: "ul" | "ol" | null = null;
  const close = () => {
    if (list) out.push(`</${list}>`);
    list = null;
  };
  for (const row of rows) {
    if (row.kind === "img") {
      close();
      out.push(picture(row));
      continue;
    }
    if (blank(row)) continue;
    const text = esc(row.text.trim());
    if (row.kind === "li") {
      const want = row.ordered ? "ol" : "ul";
      if (list !== want) {
        close();
        out.push(`<${want}>`);
        list = want;
      }
      out.push(`<li>${text}</li>`);
      continue;
    }
    close();
    if (row.kind === "h") {
      const n = heading(row.level ?? 1);
      out.push(`<h${n}>${text}</h${n}>`);
    } else if (row.kind === "quote") out.push(`<blockquote>${text}</blockquote>`);
    else if (row.kind === "code") out.push(`<pre><code>${esc(row.text)}</code></pre>`);
    else out.push(`<p>${text}</p>`);
  }
  close();
  return out;
}

const HTML_STYLE =
  "body{max-width:44em;margin:2rem auto;font:16px/1.6 system-ui,sans-serif;color:#111}" +
  "pre{background:#f4f4f4;padding:.8em;overflow-x:auto}" +
  "blockquote{border-left:3px solid #ddd;margin-left:0;padding-left:1em;color:#555}";

/** A whole page in the interface language: its head, then the body's lines. */
function htmlPage(head: readonly string[], body: readonly string[]): string {
  return ["<!doctype html>", `<html lang="${currentLanguage()}">`, "<head>", '<meta charset="utf-8">', ...head, "</head>", "<body>", ...body, "</body>", "</html>"].join("\n");
}

export function htmlExport(title: string, rows: readonly ExportRow[]): string {
  const picture = (row: ExportRow) => `<p>[<em>${escAttr(row.text.trim() || t("block.image"))}</em>]</p>`;
  return htmlPage(
    ['<meta name="viewport" content="width=device-width, initial-scale=1">', `<title>${escAttr(title || t("common.document"))}</title>`, `<style>${HTML_STYLE}</style>`],
    [...(title ? [`<h1>${escAttr(title)}</h1>`] : []), ...bodyHtml(rows, escAttr, (level) => Math.min(6, Math.max(2, level + 1)), picture)],
  );
}

// The fonts the program ships first, then the system's.
const PRINT_STYLE =
  "@page{margin:18mm 16mm}" +
  'body{font:12pt/1.55 "Golos Text",system-ui,sans-serif;color:#111}' +
  ".doc-title{font-size:20pt}h1{font-size:17pt}h2{font-size:15pt}h3{font-size:13pt}h4{font-size:12pt}" +
  "h1,h2,h3,h4{break-after:avoid;page-break-after:avoid}" +
  "p,ul,ol{margin:0 0 8pt}" +
  "blockquote{border-left:2pt solid #999;margin-left:0;padding-left:10pt;color:#444}" +
  'pre{background:#f4f4f4;border:1px solid #ddd;padding:8pt;white-space:pre-wrap;font:10.5pt "JetBrains Mono",monospace}' +
  "figure{margin:0 0 8pt;break-inside:avoid;page-break-inside:avoid}img{max-width:100%}" +
  "figcaption{font-size:10pt;color:#555}";

export function printableHtml(title: string, rows: readonly ExportRow[]): string {
  const picture = (row: ExportRow) => {
    const caption = row.text.trim();
    return `<figure><img src="${escAttr(row.data ?? "")}" alt="${escAttr(caption)}">${caption ? `<figcaption>${escHtml(caption)}</figcaption>` : ""}</figure>`;
  };
  return htmlPage(
    [`<title>${escHtml(title || t("common.document"))}</title>`, `<style>${PRINT_STYLE}</style>`],
    [...(title ? [`<h1 class="doc-title">${escHtml(title)}</h1>`] : []), ...bodyHtml(rows, escHtml, (level) => level, picture)],
  );
}
