// After a reload the old page's promises may still run, and `window` is then
// the new page's: what they send or show would reach the new page. The old
// page keeps its own document, so a window showing another one tells it has
// been left.
const ownDocument: Document | null = typeof document === "undefined" ? null : document;

export function pageLeft(): boolean {
  return ownDocument !== null && typeof window !== "undefined" && window.document !== ownDocument;
}
