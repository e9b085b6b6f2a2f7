// The help centre's one piece of state: the page it shows, none while hidden.
// It lives in the module, survives switching areas and is never stored.
import { useEffect, useReducer } from "react";

export const HELP_EVENT = "qn-help";

let page: string | null = null;

function announce(): void {
  window.dispatchEvent(new CustomEvent(HELP_EVENT, { detail: { page } }));
}

/** Shows a guide id or "whatsnew"; an empty page means the manage guide. */
export function helpOpen(next?: string | null): void {
  page = next ? next : "manage";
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

/** The shown page; the component renders again on every change. */
export function useHelpPage(): string | null {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    window.addEventListener(HELP_EVENT, bump);
    return () => window.removeEventListener(HELP_EVENT, bump);
  }, []);
  return page;
}
