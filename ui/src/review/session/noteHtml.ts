// The one road of a note's rich text into the document and onto the screen:
// parsed as an inert document and rebuilt, element by element, into a
// fresh tree that holds only a few plain formatting elements, links to
// "http:", "https:" and "mailto:" addresses and text. Notes typed here,
// read from answers and read from share files all pass through it.

const KEPT = new Set(["B", "STRONG", "I", "EM", "U", "S", "A", "BR", "DIV", "P", "SPAN"]);
// Elements whose content is code or markup, never text someone wrote.
const DROPPED = new Set(["SCRIPT", "STYLE", "TEMPLATE", "NOSCRIPT", "TITLE", "IFRAME", "OBJECT", "EMBED", "HEAD"]);
const SCHEMES = new Set(["http:", "https:", "mailto:"]);

/** The address when it is an absolute link of an allowed scheme, else null. */
export function allowedHref(raw: string | null | undefined): string | null {
  const href = (raw ?? "").trim();
  if (href === "") return null;
  try {
    const url = new URL(href);
    return SCHEMES.has(url.protocol) ? url.href : null;
  } catch {
    return null;
  }
}

/** A link the user typed: with a scheme as it is; else an e-mail address as "mailto:", anything else as "https://". */
export function typedLink(typed: string): string | null {
  const text = typed.trim();
  if (text === "") return null;
  if (/^[a-z][a-z0-9+.-]*:/i.test(text)) return allowedHref(text);
  return allowedHref(text.includes("@") && !text.includes("/") ? `mailto:${text}` : `https://${text}`);
}

function rebuild(from: Node, into: Node, doc: Document): void {
  for (const node of Array.from(from.childNodes)) {
    if (node.nodeType === 3) {
      into.appendChild(doc.createTextNode(node.nodeValue ?? ""));
      continue;
    }
    if (node.nodeType !== 1) continue;
    const tag = (node as Element).tagName.toUpperCase();
    if (DROPPED.has(tag)) continue;
    if (!KEPT.has(tag)) {
      // Unwrapped: its text and kept children stay in place.
      rebuild(node, into, doc);
      continue;
    }
    if (tag === "A") {
      const href = allowedHref((node as Element).getAttribute("href"));
      if (!href) {
        rebuild(node, into, doc);
        continue;
      }
      const a = doc.createElement("a");
      a.setAttribute("href", href);
      rebuild(node, a, doc);
      into.appendChild(a);
      continue;
    }
    const el = doc.createElement(tag.toLowerCase());
    if (tag !== "BR") rebuild(node, el, doc);
    into.appendChild(el);
  }
}

/** The note's HTML reduced to the kept elements and links; anything else is text or gone. */
export function cleanNoteHtml(html: string): string {
  if (typeof html !== "string" || html === "") return "";
  const parsed = new DOMParser().parseFromString(html, "text/html");
  const out = document.implementation.createHTMLDocument("");
  const box = out.createElement("div");
  rebuild(parsed.body, box, out);
  return box.innerHTML;
}

/** Plain typed text as note HTML: every character is text. */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
}
