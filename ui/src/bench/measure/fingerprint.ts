// A short fingerprint of an element's markup, to tell two renders apart.

/** 32-bit FNV-1a over UTF-16 code units. */
export function fnv1a(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

export function domFingerprint(el: Element): { len: number; hash: number; nodes: number } {
  const html = el.outerHTML;
  return { len: html.length, hash: fnv1a(html), nodes: el.getElementsByTagName("*").length };
}
