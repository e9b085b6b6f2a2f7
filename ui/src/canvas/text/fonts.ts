// The font families the canvas offers: the computer's, asked of the native
// side once while the page is loaded and kept; a failed call counts as an
// empty list, and a native side without the command leaves the families the
// interface bundles. The same list answers the assistant's font lookup.
import { observable } from "../../core/store/observable";
import { desktopApi, type FontFamily, type FontVariant } from "../../core/native/desktop";

const weights = (from: number, to: number): FontVariant[] =>
  [100, 200, 300, 400, 500, 600, 700, 800, 900].filter((w) => w >= from && w <= to).map((w) => ({ label: WEIGHT_LABEL[w]!, css: "", weight: w, italic: false }));

const WEIGHT_LABEL: Record<number, string> = { 100: "Thin", 200: "ExtraLight", 300: "Light", 400: "Regular", 500: "Medium", 600: "SemiBold", 700: "Bold", 800: "ExtraBold", 900: "Black" };

/** The families the interface carries with it, in the weights their files hold. */
export const BUNDLED_FONTS: readonly FontFamily[] = [
  { name: "Golos Text", variants: weights(400, 900) },
  { name: "JetBrains Mono", variants: weights(100, 800) },
  { name: "Manrope", variants: weights(200, 800) },
  { name: "Unbounded", variants: weights(200, 900) },
];

export const fontList = observable<{ families: readonly FontFamily[]; loaded: boolean }>({ families: [], loaded: false });

const missingCommand = (e: unknown): boolean => /Command list_system_fonts not found/.test(e instanceof Error ? e.message : String(e));

/** Whether two lists differ in their count, or in a family's name or number of variants. */
export function fontsDiffer(a: readonly FontFamily[], b: readonly FontFamily[]): boolean {
  return a.length !== b.length || a.some((f, i) => f.name !== b[i]!.name || f.variants.length !== b[i]!.variants.length);
}

const readList = (v: unknown): FontFamily[] =>
  (Array.isArray(v) ? v : [])
    .filter((f): f is FontFamily => !!f && typeof f.name === "string" && f.name.trim() !== "" && Array.isArray(f.variants))
    .map((f) => ({
      name: f.name,
      variants: f.variants
        .filter((x) => !!x && typeof x === "object")
        .map((x) => ({ label: typeof x.label === "string" ? x.label : "", css: typeof x.css === "string" ? x.css : "", weight: typeof x.weight === "number" ? x.weight : 400, italic: x.italic === true })),
    }));

let asking: Promise<void> | null = null;

async function ask(list: () => Promise<unknown>): Promise<void> {
  let families: FontFamily[];
  try {
    families = readList(await list());
  } catch (e) {
    families = missingCommand(e) ? [...BUNDLED_FONTS] : [];
  }
  const was = fontList.getState();
  if (!was.loaded || fontsDiffer(was.families, families)) fontList.setState({ families, loaded: true });
  else if (!was.loaded) fontList.setState({ loaded: true });
}

/** Asks once; later calls share the first answer. */
export function loadFonts(list: () => Promise<unknown> = desktopApi.listSystemFonts): Promise<void> {
  asking ??= ask(list);
  return asking;
}

/** Asks again, replacing the kept list only when it differs. */
export const refreshFonts = (list: () => Promise<unknown> = desktopApi.listSystemFonts): Promise<void> => (asking = ask(list));

/** The families, as the assistant's font lookup reads them. */
export async function installedFonts(): Promise<readonly FontFamily[]> {
  await loadFonts();
  return fontList.getState().families;
}

export function resetFontsForTests(): void {
  asking = null;
  fontList.setState({ families: [], loaded: false });
}

/** A family's default variant: among the upright ones (all, when none is), the nearest to 400, the first of equals. */
export function defaultVariant(f: FontFamily): FontVariant | null {
  const upright = f.variants.filter((v) => !v.italic);
  const pool = upright.length > 0 ? upright : f.variants;
  let best: FontVariant | null = null;
  for (const v of pool) if (!best || Math.abs(v.weight - 400) < Math.abs(best.weight - 400)) best = v;
  return best;
}

/** The variant that matches a text: its exact weight and italic state, else the nearest weight of the same state (of all, when none). */
export function matchingVariant(f: FontFamily, weight: number, italic: boolean): FontVariant | null {
  const exact = f.variants.find((v) => v.weight === weight && v.italic === italic);
  if (exact) return exact;
  const same = f.variants.filter((v) => v.italic === italic);
  const pool = same.length > 0 ? same : f.variants;
  let best: FontVariant | null = null;
  for (const v of pool) if (!best || Math.abs(v.weight - weight) < Math.abs(best.weight - weight)) best = v;
  return best;
}

/** The fields a chosen font writes to a text; without a variant, an upright 400 with no CSS name. */
export const fontFields = (f: FontFamily, v: FontVariant | null): { font: string; fontCss: string; weight: number; italic: boolean } =>
  v ? { font: f.name, fontCss: v.css, weight: v.weight, italic: v.italic } : { font: f.name, fontCss: "", weight: 400, italic: false };

export const FONT_LIST_MAX = 400;

/** The families the picker shows for a search: a case-insensitive part of the name, at most 400. */
export const searchFonts = (families: readonly FontFamily[], query: string): FontFamily[] => {
  const q = query.trim().toLowerCase();
  return families.filter((f) => q === "" || f.name.toLowerCase().includes(q)).slice(0, FONT_LIST_MAX);
};
