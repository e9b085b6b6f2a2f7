// The two built-in colour sets of the interface. Every surface, border and
// text colour of the frame comes from one of these tokens through a CSS
// custom property, so a theme switch or a user's recolouring needs no
// component to know any colour.

export type ThemeKind = "dark" | "light";

/** The tokens a user may recolour, in the order the colour editor lists them. */
export const EDITABLE_TOKENS = [
  "bg",
  "surface",
  "surface2",
  "surface3",
  "surfaceOverlay",
  "borderSoft",
  "border",
  "borderStrong",
  "text",
  "muted",
  "dim",
  "amber",
  "amberDeep",
  "accentText",
  "canvasBg",
  "canvasDots",
  "danger",
  "ok",
] as const;

export type EditableToken = (typeof EDITABLE_TOKENS)[number];

/** Derived from the editable ones or fixed per theme; never stored as overrides. */
export const DERIVED_TOKENS = ["amberSoft", "strip", "overlay", "link", "shadow", "onDanger"] as const;

export type DerivedToken = (typeof DERIVED_TOKENS)[number];

export type ThemeTokens = Readonly<Record<EditableToken | DerivedToken, string>>;

const DARK: ThemeTokens = {
  bg: "#14120f",
  surface: "#1b1915",
  surface2: "#23201c",
  surface3: "#2c2822",
  surfaceOverlay: "#1f1d1a",
  borderSoft: "#2a2722",
  border: "#36322c",
  borderStrong: "#4a443b",
  text: "#ece6dc",
  muted: "#ada597",
  dim: "#8a847a",
  amber: "#f2a531",
  amberDeep: "#d9913a",
  accentText: "#1b1610",
  canvasBg: "#11100e",
  canvasDots: "#2e2a24",
  danger: "#d9534f",
  ok: "#5fbf7a",
  amberSoft: "rgba(242, 165, 49, 0.15)",
  strip: "#151412",
  overlay: "rgba(10, 9, 7, 0.72)",
  link: "#f0b54a",
  shadow: "rgba(0, 0, 0, 0.45)",
  onDanger: "#ffffff",
};

// Warm paper: the same amber family, with a deeper amber for text and
// thin lines that must stay readable on a light ground.
const LIGHT: ThemeTokens = {
  bg: "#f6f3ee",
  surface: "#fbf9f5",
  surface2: "#efebe4",
  surface3: "#e6e0d6",
  surfaceOverlay: "#fffdf9",
  borderSoft: "#e5dfd5",
  border: "#d4ccbf",
  borderStrong: "#b6ab9a",
  text: "#2a251e",
  muted: "#5f574c",
  dim: "#8a8174",
  amber: "#ee9f2b",
  amberDeep: "#b06a0c",
  accentText: "#22180a",
  canvasBg: "#f1ede6",
  canvasDots: "#d2c9bb",
  danger: "#c8423b",
  ok: "#2f9552",
  amberSoft: "rgba(238, 159, 43, 0.15)",
  strip: "#ece7df",
  overlay: "rgba(52, 42, 28, 0.34)",
  link: "#a5620a",
  shadow: "rgba(70, 52, 28, 0.18)",
  onDanger: "#ffffff",
};

export const BUILTIN_TOKENS: Readonly<Record<ThemeKind, ThemeTokens>> = { dark: DARK, light: LIGHT };

export function isEditableToken(name: string): name is EditableToken {
  return (EDITABLE_TOKENS as readonly string[]).includes(name);
}
