// A chat as an HTML document for printing to PDF: every text escaped, code
// pieces as preformatted blocks, pictures carried inside as data addresses.
import type { Chat, Message } from "../chats";

const esc = (s: string): string => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

const two = (n: number) => String(n).padStart(2, "0");
export const stamp = (ms: number): string => {
  const d = new Date(ms);
  return `${two(d.getDate())}.${two(d.getMonth() + 1)}.${d.getFullYear()} ${two(d.getHours())}:${two(d.getMinutes())}`;
};

const LANG = /^[A-Za-z0-9-]+$/;

function body(text: string): string {
  return text
    .split("```")
    .map((piece, i) => {
      if (i % 2 === 1) {
        const nl = piece.indexOf("\n");
        const code = nl >= 0 && LANG.test(piece.slice(0, nl).trim()) ? piece.slice(nl + 1) : piece;
        return `<pre>${esc(code.replace(/\n+$/, ""))}</pre>`;
      }
      return piece
        .split(/\n\s*\n/)
        .map((p) => p.trim())
        .filter(Boolean)
        .map((p) => `<p>${esc(p).replace(/\n/g, "<br>")}</p>`)
        .join("");
    })
    .join("");
}

const STYLE = `@page{margin:16mm 14mm}body{font:11pt/1.55 "Golos Text","Segoe UI",system-ui,sans-serif;color:#111}
h1.chat-title{font-size:17pt;margin:0 0 4px}.lede{font-size:9.5pt;color:#666;margin-bottom:14px}
.note{color:#777;font-size:9.5pt;margin:6px 0}.note.err{color:#a33}
.msg{margin:10px 0;padding-left:10px;break-inside:avoid}.msg.mine{border-left:2px solid #d8d8d8}.msg.bot{border-left:2px solid #e8a33c}
.who{font-weight:600;font-size:9.5pt}.at{color:#888;font-weight:400;margin-left:6px}
pre{background:#f5f5f5;border:1px solid #e2e2e2;font:9.5pt "Cascadia Mono",Consolas,monospace;white-space:pre-wrap;padding:6px}
figure{margin:6px 0;break-inside:avoid}figure img{max-width:100%;max-height:150mm}.file{font-size:9.5pt;color:#555}`;

export interface PdfInput {
  chat: Chat;
  title: string;
  persona: string;
  you: string;
  lang: string;
  now: number;
  /** The pictures as data addresses, by path or picture text. */
  pictures: ReadonlyMap<string, string>;
}

function messageHtml(m: Message, a: PdfInput): string {
  const pics = [...(m.files ?? []).filter((f) => f.kind === "image").map((f) => f.path), ...(m.pic ? [m.pic] : [])]
    .map((p) => a.pictures.get(p))
    .filter((d): d is string => typeof d === "string" && d.startsWith("data:image/"))
    .map((d) => `<figure><img src="${esc(d).replace(/"/g, "&quot;")}"></figure>`)
    .join("");
  const files = (m.files ?? []).map((f) => `<div class="file">📎 ${esc(f.name || f.path || "файл")}</div>`).join("");
  const ref = m.ref ? `<div class="file">↳ ${esc(m.ref.label)}</div>` : "";
  if (m.role === "note") return `<div class="note${m.err ? " err" : ""}">${esc(m.text)}</div>${pics}${files}${ref}`;
  if (m.role !== "user" && m.role !== "assistant") return "";
  const mine = m.role === "user";
  const at = m.at > 0 ? `<span class="at">${stamp(m.at)}</span>` : "";
  return `<div class="msg ${mine ? "mine" : "bot"}"><div class="who">${esc(mine ? a.you : a.persona)}${at}</div>${body(m.text)}${pics}${files}${ref}</div>`;
}

export function chatHtml(a: PdfInput): string {
  const msgs = a.chat.msgs.filter((m) => !(m.role === "note" && (m.kind === "spend" || m.kind === "charge") && !m.text)).map((m) => messageHtml(m, a));
  return `<!doctype html><html lang="${esc(a.lang)}"><head><meta charset="utf-8"><title>${esc(a.title)}</title><style>${STYLE}</style></head><body>` +
    `<h1 class="chat-title">${esc(a.title)}</h1><div class="lede">${esc(a.persona)} · ${stamp(a.now)}</div>${msgs.join("")}</body></html>`;
}
