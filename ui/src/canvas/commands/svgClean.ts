// Pasted or dropped SVG is outside input, and the page can reach native
// commands: it is parsed into an inert document and cleaned there before any
// of it is attached. What could run (scripts, event attributes, animations
// that can set attributes) is removed; references survive only when they
// point inside the document or are raster data.
const DROPPED_TAGS = new Set(["script", "foreignobject", "iframe", "object", "embed", "handler", "set", "discard"]);
const SAFE_DATA = /^data:image\/(png|jpeg|webp|gif)[;,]/i;
const URL_REF = /url\(\s*(['"]?)(.*?)\1\s*\)/gi;

export interface CleanedSvg {
  root: Element;
  /** Elements that lost a reference, by tag name. */
  droppedRefs: string[];
}

const localTag = (el: Element): string => (el.localName || el.tagName).toLowerCase();

/** Whether a reference may stay: a fragment of this document, or a raster picture's data. */
export function safeRef(value: string): boolean {
  const v = value.trim();
  return /^#[^\s]*$/.test(v) || SAFE_DATA.test(v);
}

/** CSS text without outside references: url() other than #id goes, and so does every @import. */
export function cleanCss(css: string): string {
  return css.replace(/@import[^;]*;?/gi, "").replace(URL_REF, (all, _q: string, ref: string) => (/^#/.test(ref.trim()) ? all : "none"));
}

function cleanElement(el: Element, droppedRefs: string[]): void {
  for (const attr of [...el.attributes]) {
    const name = attr.name.toLowerCase();
    const local = (attr.localName || name).toLowerCase();
    if (name.startsWith("on") || local.startsWith("on")) {
      el.removeAttributeNode(attr);
    } else if (local === "href" || local === "src" || name === "xml:base") {
      if (local === "href" && safeRef(attr.value)) continue;
      el.removeAttributeNode(attr);
      droppedRefs.push(localTag(el));
    } else if (/url\(/i.test(attr.value)) {
      const next = cleanCss(attr.value);
      if (next !== attr.value) {
        attr.value = next;
        droppedRefs.push(localTag(el));
      }
    }
  }
  if (localTag(el) === "style") el.textContent = cleanCss(el.textContent ?? "");
}

/** Parses SVG text into a cleaned tree of an inert document; null when it is no SVG or does not parse. */
export function parseCleanSvg(text: string, parser: DOMParser = new DOMParser()): CleanedSvg | null {
  const doc = parser.parseFromString(text, "image/svg+xml");
  const root = doc.documentElement;
  if (!root || localTag(root) !== "svg" || doc.getElementsByTagName("parsererror").length > 0) return null;
  const droppedRefs: string[] = [];
  const walk = (el: Element): void => {
    for (const child of [...el.children]) {
      const tag = localTag(child);
      if (DROPPED_TAGS.has(tag) || tag.startsWith("animate")) child.remove();
      else walk(child);
    }
    cleanElement(el, droppedRefs);
  };
  walk(root);
  // Processing instructions (a stylesheet link) load outside files.
  for (const node of [...doc.childNodes]) if (node.nodeType === 7) doc.removeChild(node);
  return { root, droppedRefs };
}
