// The element of an editor page, for the command registry to tell a page
// that is shown from one mounted out of sight. Each page's element puts
// itself here from its ref: the menu bar asks for the owners of all its
// items on every registry change, and a document-wide query per ask grows
// with everything mounted.
import type { AeOwner } from "../../frame";

const elements = new Map<string, Set<Element>>();

/** Ref of a page's element: the element stands for the page while it is mounted. */
export function pageElementRef(key: string): (el: Element | null) => (() => void) | undefined {
  return (el) => {
    if (!el) return undefined;
    const mine = elements.get(key) ?? new Set<Element>();
    elements.set(key, mine);
    mine.add(el);
    return () => {
      mine.delete(el);
      if (!mine.size && elements.get(key) === mine) elements.delete(key);
    };
  };
}

export function pageOwner(key: string): AeOwner {
  return () => {
    // The first of the page's elements in the document, as a query would find it.
    let first: Element | null = null;
    for (const el of elements.get(key) ?? []) {
      if (el.getRootNode() !== document || el.getAttribute("data-editor") !== key) continue;
      if (!first || first.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_PRECEDING) first = el;
    }
    return first;
  };
}
