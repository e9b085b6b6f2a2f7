// Every symbol (a character that is neither a letter, a digit, a mark nor a
// space) that the frame shows: in its texts of both languages, in its key
// tables and in its own components. The end-to-end glyph check asks the web
// view for a font for each of them.
import { isAutomation } from "../core/bridge";
import { sheetGroups } from "./cheatsheet";

// Drawn by the frame's components themselves; symbols.test.ts keeps this
// list in step with their source.
export const COMPONENT_GLYPHS =
  "«®¶·»×‒–—…‹›™←↑→↓↔↯↺⇄⇣⇥⇧⇲−⌃⌕⌘⌥⌦⌨⌫▢▣▤▦▶▸▾◆◇◈◉◎●◫◷◻★☐☑☰⚙✂✎✕✦❏⟷⠿⤳⧉🎙🎨📅📝🕐🗺";

const NOT_SYMBOL = /[\p{L}\p{M}\p{N}\p{Z}\p{Cc}]/u;

/** The symbols of `text` beyond ASCII, each once. */
export function symbolsOf(text: string): string[] {
  return [...new Set([...text].filter((ch) => ch.codePointAt(0)! > 0x7f && !NOT_SYMBOL.test(ch)))];
}

export async function frameSymbols(): Promise<string[]> {
  // Both dictionaries' modules are chunks of their own, fetched only when asked for.
  const [{ en }, { ru }] = await Promise.all([import("../core/texts/en"), import("../core/texts/ru")]);
  const parts: string[] = [...Object.values(ru), ...Object.values(en), COMPONENT_GLYPHS];
  for (const area of ["management", "edit", "notes", "ae", "canvas"]) {
    for (const group of sheetGroups({ area, areaLabels: [], mac: false })) {
      parts.push(group.icon, ...group.rows.map((r) => r.keys));
    }
  }
  return symbolsOf(parts.join("")).sort();
}

/** End-to-end tests read the list from the page (automation mode only). */
export function exposeSymbolsForTests(): void {
  if (!isAutomation() || !window.__qnTest) return;
  (window.__qnTest as unknown as Record<string, unknown>).frameSymbols = frameSymbols;
}
