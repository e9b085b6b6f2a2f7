// The model's text as elements: a small Markdown reading (headings, rules,
// quotes, nested lists, code blocks, inline code, bold, italic, links) and
// nothing else. The text is never markup: every piece becomes a text node,
// and a link is kept only for http, https and mailto, opened outside.
import { Fragment, useState, type ReactNode } from "react";
import { openerApi } from "../../core/native/opener";
import { t } from "../../core/texts";

export type Block =
  | { kind: "heading"; level: 1 | 2 | 3; text: string }
  | { kind: "rule" }
  | { kind: "quote"; text: string }
  | { kind: "list"; ordered: boolean; start: number; items: Item[] }
  | { kind: "para"; text: string }
  | { kind: "code"; lang: string; body: string };

export interface Item {
  text: string;
  sub: Block | null;
}

const LANG = /^[A-Za-z0-9-]+$/;

/** Code fences split the text: even pieces prose, odd pieces code with an optional language line. */
export function splitCode(text: string): { prose: boolean; text: string; lang: string }[] {
  return text.split("```").map((piece, i) => {
    if (i % 2 === 0) return { prose: true, text: piece, lang: "" };
    const nl = piece.indexOf("\n");
    const first = nl >= 0 ? piece.slice(0, nl).trim() : piece.trim();
    const hasLang = nl >= 0 && LANG.test(first);
    const body = hasLang ? piece.slice(nl + 1) : piece.startsWith("\n") ? piece.slice(1) : piece;
    return { prose: false, text: body.endsWith("\n") ? body.slice(0, -1) : body, lang: hasLang ? first.toLowerCase() : "" };
  });
}

const HEADING = /^(#{1,3}) (.*)$/;
const RULE = /^\s*([-*_])(?:\s*\1){2,}\s*$/;
const BULLET = /^([-*•]) (.*)$/;
const NUMBERED = /^(\d{1,3})[.)] (.*)$/;
const INDENT = /^(?: {2,}|\t)/;

function itemOf(line: string): { ordered: boolean; n: number; text: string } | null {
  const b = BULLET.exec(line);
  if (b) return { ordered: false, n: 1, text: b[2]! };
  const n = NUMBERED.exec(line);
  return n ? { ordered: true, n: Number(n[1]), text: n[2]! } : null;
}

/** The prose's blocks, line by line. */
export function parseProse(text: string): Block[] {
  const blocks: Block[] = [];
  const lines = text.split("\n");
  let para: string[] = [];
  let quote: string[] = [];
  let list: Extract<Block, { kind: "list" }> | null = null;
  let subLines: string[] = [];
  const flushSub = () => {
    const last = list?.items.at(-1);
    if (last && subLines.length) last.sub = parseProse(subLines.map((l) => l.replace(INDENT, "")).join("\n")).find((b) => b.kind === "list") ?? null;
    subLines = [];
  };
  const flush = () => {
    if (para.length) blocks.push({ kind: "para", text: para.join("\n") });
    if (quote.length) blocks.push({ kind: "quote", text: quote.join("\n") });
    flushSub();
    if (list) blocks.push(list);
    para = [];
    quote = [];
    list = null;
  };
  for (const line of lines) {
    if (line.trim() === "") {
      flush();
      continue;
    }
    if (list && INDENT.test(line) && itemOf(line.replace(INDENT, "").replace(/^\s+/, ""))) {
      subLines.push(line.replace(/^\s+/, "  "));
      continue;
    }
    const h = HEADING.exec(line);
    if (h) {
      flush();
      blocks.push({ kind: "heading", level: h[1]!.length as 1 | 2 | 3, text: h[2]! });
      continue;
    }
    if (RULE.test(line)) {
      flush();
      blocks.push({ kind: "rule" });
      continue;
    }
    if (line.startsWith(">")) {
      if (!quote.length) flush();
      quote.push(line.replace(/^>\s?/, ""));
      continue;
    }
    const item = itemOf(line);
    if (item) {
      if (!list || list.ordered !== item.ordered) {
        flush();
        list = { kind: "list", ordered: item.ordered, start: item.n, items: [] };
      }
      flushSub();
      list.items.push({ text: item.text, sub: null });
      continue;
    }
    if (quote.length || list) flush();
    para.push(line);
  }
  flush();
  return blocks;
}

const SAFE_LINK = /^(?:https?:\/\/|mailto:)/i;

/** Whether a link target may become a link: http, https and mailto only. */
export const safeLink = (url: string): boolean => SAFE_LINK.test(url.trim());

// Inline spans: `code`, **bold** / __bold__, *italic* / _italic_, [text](url).
const INLINE = /`([^`\n]+)`|\*\*(.+?)\*\*|__(.+?)__|\[([^\]\n]+)\]\(([^)\s]+)\)|\*([^*\n]+)\*|(?<![\p{L}\p{N}])_([^_\n]+)_(?![\p{L}\p{N}])/gu;

export function inline(text: string, key = "i"): ReactNode[] {
  const out: ReactNode[] = [];
  let at = 0;
  let n = 0;
  const plain = (s: string) => {
    const parts = s.split("\n");
    parts.forEach((p, i) => {
      if (i > 0) out.push(<br key={`${key}b${n++}`} />);
      if (p) out.push(p);
    });
  };
  for (const m of text.matchAll(INLINE)) {
    plain(text.slice(at, m.index));
    at = m.index + m[0].length;
    const k = `${key}-${n++}`;
    if (m[1] !== undefined) out.push(<code key={k}>{m[1]}</code>);
    else if (m[2] !== undefined || m[3] !== undefined) out.push(<strong key={k}>{inline(m[2] ?? m[3]!, k)}</strong>);
    else if (m[4] !== undefined) {
      const url = m[5]!;
      if (safeLink(url)) {
        out.push(
          <a key={k} href={url} onClick={(e) => { e.preventDefault(); void openerApi.openUrl(url).catch(() => undefined); }} title={url}>
            {inline(m[4], k)}
          </a>,
        );
      } else out.push(m[0]);
    } else out.push(<em key={k}>{inline(m[6] ?? m[7]!, k)}</em>);
  }
  plain(text.slice(at));
  return out;
}

function ListView({ list, k }: { list: Extract<Block, { kind: "list" }>; k: string }) {
  const items = list.items.map((item, i) => (
    <li key={`${k}-${i}`}>
      {inline(item.text, `${k}-${i}`)}
      {item.sub?.kind === "list" && <ListView list={item.sub} k={`${k}-${i}s`} />}
    </li>
  ));
  return list.ordered ? <ol start={list.start}>{items}</ol> : <ul>{items}</ul>;
}

function CodeBlock({ lang, body }: { lang: string; body: string }) {
  const [copied, setCopied] = useState(false);
  const html = lang === "html" || lang === "htm";
  const [page, setPage] = useState(html);
  const copy = () => {
    void navigator.clipboard?.writeText(body).then(() => {
      setCopied(true);
      setTimeout(() => setCopied(false), 1200);
    }, () => undefined);
  };
  return (
    <div className="qn-md-code" data-lang={lang || undefined}>
      <div className="qn-md-code-head">
        <span>{html ? t("md.html_page") : lang}</span>
        {html && (
          <button type="button" onClick={() => setPage(!page)} title={t(page ? "md.show_code_tip" : "md.show_page_tip")}>
            {t(page ? "md.code" : "md.page")}
          </button>
        )}
        <button type="button" onClick={copy} data-done={copied || undefined}>
          {t(copied ? "md.copied" : "md.copy")}
        </button>
      </div>
      {html && page ? <iframe title={t("md.html_page")} sandbox="" srcDoc={body} /> : <pre><code>{body}</code></pre>}
    </div>
  );
}

function BlockView({ block, k }: { block: Block; k: string }) {
  switch (block.kind) {
    case "heading": {
      const H = `h${block.level + 2}` as "h3" | "h4" | "h5";
      return <H className={`qn-md-h${block.level}`}>{inline(block.text, k)}</H>;
    }
    case "rule":
      return <hr />;
    case "quote":
      return <blockquote>{inline(block.text, k)}</blockquote>;
    case "list":
      return <ListView list={block} k={k} />;
    case "para":
      return <p>{inline(block.text, k)}</p>;
    case "code":
      return <CodeBlock lang={block.lang} body={block.body} />;
  }
}

export function parseMarkdown(text: string): Block[] {
  return splitCode(text).flatMap((piece): Block[] =>
    piece.prose ? parseProse(piece.text) : [{ kind: "code", lang: piece.lang, body: piece.text }],
  );
}

export function Markdown({ text, cursor = false }: { text: string; cursor?: boolean }) {
  const blocks = parseMarkdown(text);
  return (
    <div className="qn-md">
      {blocks.map((b, i) => (
        <Fragment key={i}>
          <BlockView block={b} k={`b${i}`} />
        </Fragment>
      ))}
      {cursor && <span className="qn-md-cursor">▋</span>}
    </div>
  );
}
