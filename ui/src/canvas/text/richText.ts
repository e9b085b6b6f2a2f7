// Rich text of a text item is data: whatever is stored or typed is rebuilt
// from its text nodes and a short list of style properties, so no markup,
// attribute or address from a board written elsewhere ever reaches the page.

export const RICH_PROPS = [
  "color",
  "font-family",
  "font-weight",
  "font-style",
  "font-size",
  "letter-spacing",
  "line-height",
  "-webkit-text-stroke",
] as const;

export type RichProp = (typeof RICH_PROPS)[number];
export type RunStyle = Partial<Record<RichProp, string>>;

const ALLOWED = new Set<string>(RICH_PROPS);
const SAFE_VALUE = /^[A-Za-z0-9 \-_.,%#()'"/]*$/;
const DROPPED = new Set(["script", "style", "noscript", "template", "iframe", "object", "embed", "head", "title"]);
const LINE_STARTS = new Set(["div", "p"]);

const escapeText = (s: string): string => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/**
 * The allowed properties of an inline style text. The value pattern admits
 * no colon, semicolon or backslash, so `url(`-like and `expression` forms
 * that need them cannot pass; those words are refused outright as well.
 */
export function readRunStyle(css: string): RunStyle {
  const out: RunStyle = {};
  for (const decl of css.split(";")) {
    const at = decl.indexOf(":");
    if (at < 0) continue;
    const prop = decl.slice(0, at).trim().toLowerCase();
    const value = decl.slice(at + 1).trim();
    if (!ALLOWED.has(prop) || value === "" || !SAFE_VALUE.test(value) || /url\s*\(|expression/i.test(value)) continue;
    out[prop as RichProp] = value;
  }
  return out;
}

export const styleText = (s: RunStyle): string =>
  RICH_PROPS.filter((p) => s[p] !== undefined)
    .map((p) => `${p}: ${s[p]}`)
    .join("; ");

const runHtml = (text: string, style: RunStyle): string => {
  const css = styleText(style);
  return css === "" ? escapeText(text) : `<span style="${css.replace(/"/g, "&quot;")}">${escapeText(text)}</span>`;
};

/** One piece of the sanitised form: a run of text with its styles, or a line break. */
export type RichPiece = { text: string; style: RunStyle } | { br: true };

function walk(node: Node, style: RunStyle, out: RichPiece[]): void {
  if (node.nodeType === 3) {
    const t = node.nodeValue ?? "";
    if (t !== "") out.push({ text: t, style });
    return;
  }
  if (node.nodeType !== 1 && node.nodeType !== 9 && node.nodeType !== 11) return;
  const el = node as Element;
  const tag = node.nodeType === 1 ? el.tagName.toLowerCase() : "";
  if (DROPPED.has(tag)) return;
  if (tag === "br") {
    out.push({ br: true });
    return;
  }
  if (LINE_STARTS.has(tag) && out.length > 0 && !("br" in out[out.length - 1]!)) out.push({ br: true });
  const own = node.nodeType === 1 ? readRunStyle(el.getAttribute("style") ?? "") : {};
  const inner = { ...style, ...own };
  for (const child of Array.from(node.childNodes)) walk(child, inner, out);
}

/** The sanitised pieces of any HTML. */
export function richPieces(html: string): RichPiece[] {
  if (typeof DOMParser === "undefined") return html === "" ? [] : [{ text: html.replace(/<[^>]*>/g, ""), style: {} }];
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
  const out: RichPiece[] = [];
  for (const child of Array.from(doc.body.childNodes)) walk(child, {}, out);
  return out;
}

export const piecesHtml = (pieces: RichPiece[]): string => pieces.map((p) => ("br" in p ? "<br>" : runHtml(p.text, p.style))).join("");

/** The sanitised form of any HTML: escaped text in styled spans, line breaks as "<br>". */
export const sanitizeRich = (html: string): string => piecesHtml(richPieces(html));

/** The plain text of rich HTML, lines separated by line feeds. */
export const richPlainText = (html: string): string => richPieces(html).map((p) => ("br" in p ? "\n" : p.text)).join("");

/** The stored `rich` of an item in its sanitised form, or null when it carries no styled run. */
export function richInUse(rich: unknown): string | null {
  if (typeof rich !== "string" || rich === "") return null;
  const clean = sanitizeRich(rich);
  return clean.includes("<span") ? clean : null;
}

const runs = (html: string): { text: string; style: RunStyle }[] =>
  richPieces(html).filter((p): p is { text: string; style: RunStyle } => !("br" in p));

const mapRuns = (html: string, f: (s: RunStyle) => RunStyle): string =>
  piecesHtml(richPieces(html).map((p) => ("br" in p ? p : { text: p.text, style: f(p.style) })));

/** The colours the runs use, each once, in order of appearance. */
export function richColours(html: string): string[] {
  const seen = new Set<string>();
  for (const r of runs(html)) if (r.style.color) seen.add(r.style.color);
  return [...seen];
}

/** Every run of colour `from` (compared without letter case) drawn in `to`. */
export const replaceRichColour = (html: string, from: string, to: string): string =>
  mapRuns(html, (s) => (s.color?.toLowerCase() === from.toLowerCase() ? { ...s, color: to } : s));

/** The given properties removed from every run. */
export const removeRichProps = (html: string, props: readonly RichProp[]): string =>
  mapRuns(html, (s) => {
    const out = { ...s };
    for (const p of props) delete out[p];
    return out;
  });

export interface LiftedStyles {
  size?: number;
  lh?: number;
  ls?: number;
  weight?: number;
  italic?: boolean;
}

const px = (v: string | undefined): number | undefined => {
  if (v === undefined) return undefined;
  const n = Number.parseFloat(v);
  return Number.isFinite(n) ? n : undefined;
};

export interface OwnStyles {
  size: number;
  lh: number;
  ls: number;
  weight: number;
  italic: boolean;
}

/** The typographic values a run gives; a property the run lacks is the item's own value. */
export function runFields(s: RunStyle, own: OwnStyles): OwnStyles {
  const size = px(s["font-size"]) ?? own.size;
  const lhRaw = s["line-height"];
  const lhN = px(lhRaw);
  const w = s["font-weight"];
  return {
    size,
    lh: lhN === undefined ? own.lh : /px\s*$/.test(lhRaw ?? "") ? Math.round((lhN / size) * 100) / 100 : lhN,
    ls: s["letter-spacing"] === "normal" ? 0 : (px(s["letter-spacing"]) ?? own.ls),
    weight: w === "bold" ? 700 : w === "normal" ? 400 : (px(w) ?? own.weight),
    italic: s["font-style"] === undefined ? own.italic : s["font-style"] === "italic" || s["font-style"] === "oblique",
  };
}

/**
 * The item fields that every non-blank run agrees on: font size, line
 * height (a multiple of the size), letter spacing, weight and italic state.
 * A run without the property has the item's own value.
 */
export function liftUniform(html: string, item: OwnStyles): LiftedStyles {
  const solid = runs(html).filter((r) => r.text.trim() !== "");
  if (solid.length === 0) return {};
  const values = solid.map((r) => runFields(r.style, item));
  const out: LiftedStyles = {};
  for (const key of Object.keys(values[0]!) as (keyof OwnStyles)[]) {
    if (values.every((v) => v[key] === values[0]![key])) (out as Record<string, unknown>)[key] = values[0]![key];
  }
  return out;
}

/** The first styled run's size, family and weight, which measuring uses in place of the item's. */
export function firstRunFont(html: string): { size?: number | undefined; family?: string | undefined; weight?: number | undefined } {
  const first = runs(html).find((r) => Object.keys(r.style).length > 0);
  if (!first) return {};
  return { size: px(first.style["font-size"]), family: first.style["font-family"], weight: px(first.style["font-weight"]) };
}
