// Colours of the theme in force, read from the properties it writes onto the page.

/** A property of the page's theme, or the fallback where none is set or there is no page. */
export function cssVar(name: string, fallback: string): string {
  try {
    return getComputedStyle(document.documentElement).getPropertyValue(name).trim() || fallback;
  } catch {
    return fallback;
  }
}

/** The theme's accent, as the colour a new item keeps. */
export const themeAccent = (): string => cssVar("--qn-amber", "#F2A33C");
