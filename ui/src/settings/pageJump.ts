// After a search result is taken: find its label on the page, bring it to
// the middle and ring its section for a moment.
import { normalizeSearch } from "./navigation";

const RING_MS = 2000;
const CANDIDATES = "h3, h4, label, span, button";

export function jumpToLabel(page: HTMLElement, label: string): HTMLElement | null {
  const want = normalizeSearch(label);
  if (want === "") return null;
  const hit = [...page.querySelectorAll<HTMLElement>(CANDIDATES)].find((el) => normalizeSearch(el.textContent ?? "").startsWith(want));
  if (!hit) return null;
  hit.scrollIntoView?.({ block: "center", behavior: "smooth" });
  const section = hit.closest<HTMLElement>("[data-set-section]");
  if (section) {
    section.setAttribute("data-set-found", "1");
    window.setTimeout(() => section.removeAttribute("data-set-found"), RING_MS);
  }
  return section;
}
