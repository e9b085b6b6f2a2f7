// The offline share file as text: one HTML page that carries the payload,
// the drawing and track kits, the viewer's texts and the viewer itself, and
// reaches nothing outside itself.
import { t, withLanguage, hasText, type Language } from "../../core/texts";

export const DATA_ID = "qn-data";
const DATA_OPEN = `<script id="${DATA_ID}" type="application/json">`;
// No network at all: even an address the attribute check cannot see (in a
// style, or built by a script) is refused by the browser.
const CSP = "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: blob:; media-src data: blob:";

export interface KitSources {
  shape: string;
  cursor: string;
  video: string;
  fx: string;
}

export interface HtmlParts {
  lang: Language;
  css: string;
  /** The viewer: a function whose source text runs as an immediately called function. */
  viewer: string;
  kits: KitSources;
}

export type Texts = Record<string, string>;

const escapeText = (s: string): string => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/** The payload as text that cannot end its script element: every "<" is written "\u003c". */
export function dataText(payload: unknown): string {
  return JSON.stringify(payload).replace(/</g, "\\u003c");
}

/** The dictionary keys the viewer asks for: every window.qnT("key") call in its source, with any quote. */
export function viewerKeys(source: string): string[] {
  const keys = new Set<string>();
  for (const m of source.matchAll(/window\.qnT\(\s*(["'`])([^"'`]+)\1/g)) keys.add(m[2]!);
  return [...keys];
}

/** The texts of the keys in one language; a key that language lacks is left out. */
export function textsIn(lang: Language, keys: readonly string[]): Texts {
  return withLanguage(lang, () => {
    const out: Texts = {};
    for (const k of keys) if (hasText(k)) out[k] = t(k);
    return out;
  });
}

const LOOKUP = `function(k,v){var s=(window.qnI18n&&window.qnI18n[k])||(window.qnI18nRu&&window.qnI18nRu[k])||k;if(v)s=s.replace(/\\{v(\\d+)\\}/g,function(w,i){return v[i]!==undefined?String(v[i]):w});return s}`;

export function buildShareHtml(payload: Record<string, unknown>, parts: HtmlParts, texts: Texts, textsRu: Texts | null): string {
  const title = typeof payload.title === "string" && payload.title.trim() !== "" ? payload.title : t("share.default_title");
  const script = [
    `window.qnShapeKit=(${parts.kits.shape})();`,
    `window.qnCursorKit=(${parts.kits.cursor})();`,
    `window.qnVideoKit=(${parts.kits.video})();`,
    `window.qnFxKit=(${parts.kits.fx})();`,
    `window.qnI18n=${dataText(texts)};`,
    textsRu ? `window.qnI18nRu=${dataText(textsRu)};` : "",
    `window.qnT=${LOOKUP};`,
    `(${parts.viewer})();`,
  ].join("\n");
  return [
    "<!doctype html>",
    `<html lang="${parts.lang}"><head><meta charset="utf-8">`,
    `<meta http-equiv="Content-Security-Policy" content="${CSP}">`,
    `<meta name="viewport" content="width=device-width,initial-scale=1">`,
    `<title>${escapeText(title)}</title>`,
    `<style>${parts.css.replace(/<\//g, "<\\/")}</style>`,
    "</head><body>",
    `<noscript>${escapeText(t("share.noscript"))}</noscript>`,
    `${DATA_OPEN}${dataText(payload)}</script>`,
    `<script>${script.replace(/<\/script/gi, "<\\/script")}</script>`,
    "</body></html>",
  ].join("\n");
}

/** The page outside the data block, where a network address would be loaded. */
function outsideData(html: string): string {
  const start = html.indexOf(DATA_OPEN);
  if (start < 0) return html;
  const end = html.indexOf("</script>", start + DATA_OPEN.length);
  return end < 0 ? html.slice(0, start) : html.slice(0, start) + html.slice(end);
}

/** Every src or href attribute that points at the network. */
export function networkAddresses(html: string): string[] {
  const out: string[] = [];
  for (const m of outsideData(html).matchAll(/\s(?:src|href)\s*=\s*["']?\s*((?:https?:|\/\/)[^"'\s>]*)/gi)) out.push(m[1]!);
  return out;
}

/** Keys whose text is missing or is the key itself; no key at all counts as missing. */
export function missingKeys(keys: readonly string[], texts: Texts): string[] {
  if (keys.length === 0) return ["—"];
  return keys.filter((k) => !texts[k] || texts[k] === k);
}

/** The reason the page must not be written, or null. */
export function checkShareHtml(html: string, keys: readonly string[], texts: Texts): string | null {
  const urls = networkAddresses(html);
  if (urls.length > 0) return t("share.err_network", { v0: urls.slice(0, 2).join(", ") });
  const missing = missingKeys(keys, texts);
  if (missing.length > 0) return t("share.err_dict", { v0: missing.slice(0, 3).join(", ") });
  return null;
}

/** The payload of a page's data block, or null when the page has none or it does not parse. */
export function parseShareHtml(html: string): Record<string, unknown> | null {
  const at = html.indexOf(`id="${DATA_ID}"`);
  if (at < 0) return null;
  const open = html.indexOf(">", at);
  const close = html.indexOf("</script>", open);
  if (open < 0 || close < 0) return null;
  try {
    const v: unknown = JSON.parse(html.slice(open + 1, close));
    return v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** True for the payload of a share file. */
export const isSharePayload = (v: Record<string, unknown> | null): v is Record<string, unknown> => v !== null && (v.qnShare === 1 || v.qnShare === true);
