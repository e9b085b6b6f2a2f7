// The help centre's one piece of state: the page it shows, none while hidden.
// It lives in the module, survives switching areas and is never stored.
import { useSyncExternalStore } from "react";
import { helpGuide } from "./guides";

export const HELP_EVENT = "qn-help";

let page: string | null = null;

function announce(): void {
  window.dispatchEvent(new CustomEvent(HELP_EVENT, { detail: { page } }));
}

/** Shows a guide id or "whatsnew"; an empty or unknown page means the manage guide. */
export function helpOpen(next?: string | null): void {
  page = next === "whatsnew" ? next : helpGuide(next).id;
  announce();
}

export function helpClose(): void {
  if (page === null) return;
  page = null;
  announce();
}

export function helpPage(): string | null {
  return page;
}

function subscribe(changed: () => void): () => void {
  window.addEventListener(HELP_EVENT, changed);
  return () => window.removeEventListener(HELP_EVENT, changed);
}

/** The shown page; the component renders again on every change, at once rather than on a later frame. */
export function useHelpPage(): string | null {
  return useSyncExternalStore(subscribe, helpPage);
}
