// Which theme an area shows, the colours it ends up with after the user's
// overrides, and writing them onto the document as CSS custom properties.
import { isHexColor } from "../../core/colors";
import { type Rec, isRec } from "../../core/model/types";
import { shellApi } from "../../core/native/shell";
import { BUILTIN_TOKENS, EDITABLE_TOKENS, type ThemeKind, type ThemeTokens, isEditableToken } from "./tokens";

export type ThemeMode = ThemeKind | "auto";

export function isThemeMode(value: unknown): value is ThemeMode {
  return value === "dark" || value === "light" || value === "auto";
}

// Only "#rrggbb" is applied; shorter forms and colour names stay stored but unused.
export { isHexColor };

/** The mode an area asks for before "auto" is resolved. */
export function themeModeFor(settings: Rec | undefined, area: string): ThemeMode {
  const byArea = settings?.themeByArea;
  const own = isRec(byArea) && Object.hasOwn(byArea, area) ? byArea[area] : undefined;
  if (isThemeMode(own)) return own;
  const app = settings?.theme;
  return isThemeMode(app) ? app : "dark";
}

export function themeKindFor(settings: Rec | undefined, area: string, systemDark: boolean): ThemeKind {
  const mode = themeModeFor(settings, area);
  if (mode === "auto") return systemDark ? "dark" : "light";
  return mode;
}

export function softAccent(hex: string): string {
  const n = Number.parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, 0.15)`;
}

/**
 * The colours of one theme: the built-in set with the valid overrides of that
 * theme laid over it. `overrides` is `settings.themeOverrides` as stored
 * ({dark?: {token: colour}, light?: {...}}); anything malformed is ignored.
 */
export function effectiveTokens(kind: ThemeKind, overrides: unknown): ThemeTokens {
  const builtin = BUILTIN_TOKENS[kind];
  const own = isRec(overrides) ? overrides[kind] : undefined;
  if (!isRec(own)) return builtin;
  const out: Record<string, string> = { ...builtin };
  for (const [name, value] of Object.entries(own)) {
    if (isEditableToken(name) && isHexColor(value)) out[name] = value;
  }
  if (out.amber !== undefined && out.amber.toLowerCase() !== builtin.amber.toLowerCase()) {
    out.amberSoft = softAccent(out.amber);
  }
  return out as ThemeTokens;
}

/** Everything written onto the document element, as property → value. */
export function themeProperties(tokens: ThemeTokens): Record<string, string> {
  const props: Record<string, string> = {};
  for (const name of EDITABLE_TOKENS) props[`--qn-${name}`] = tokens[name];
  props["--qn-amberSoft"] = tokens.amberSoft;
  props["--qn-strip"] = tokens.strip;
  props["--qn-shadow"] = tokens.shadow;
  props["--qn-onDanger"] = tokens.onDanger;
  props["--qn-select-bg"] = tokens.surface2;
  props["--qn-select-border"] = tokens.border;
  props["--t-text"] = tokens.text;
  props["--t-dim"] = tokens.dim;
  props["--t-overlay"] = tokens.overlay;
  props["--t-link"] = tokens.link;
  return props;
}

/** Hands the applied theme to the native side, which paints the next start's first frames in it. */
export function rememberForNextStart(kind: ThemeKind, tokens: ThemeTokens): void {
  shellApi.windowTheme(kind, themeProperties(tokens)).catch(() => undefined);
}

export function applyToDocument(kind: ThemeKind, tokens: ThemeTokens, doc: Document = document): void {
  const root = doc.documentElement;
  for (const [prop, value] of Object.entries(themeProperties(tokens))) root.style.setProperty(prop, value);
  // Native controls and scroll bars follow the page's scheme.
  root.style.setProperty("color-scheme", kind);
  root.setAttribute("data-theme", kind);
}
