// Opening a page from inside an editor: local openers (a task or note window
// showing its own pages) are asked newest first; otherwise the frame shows
// the page in the notes area.
type Opener = (pageId: string) => boolean;
const openers: Opener[] = [];

export function registerPageOpener(fn: Opener): () => void {
  openers.push(fn);
  return () => {
    const at = openers.lastIndexOf(fn);
    if (at >= 0) openers.splice(at, 1);
  };
}

export function openPage(pageId: string, opts: { local?: boolean } = {}): void {
  if (!pageId) return;
  if (opts.local ?? true) {
    for (let i = openers.length - 1; i >= 0; i--) if (openers[i]!(pageId)) return;
  }
  window.dispatchEvent(new CustomEvent("qn-open-page", { detail: { pageId } }));
}
