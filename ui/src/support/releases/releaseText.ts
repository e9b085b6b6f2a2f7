// Release-note texts as the service sends them, read into typed items:
// "##" headings name the kind and the language, bullets start items, and a
// text without headings is read as plain clauses.
import type { ItemKind } from "./changelog";

export interface TextItem {
  type: ItemKind;
  text: string;
}

type Lang = "ru" | "en";

const HEADINGS: Readonly<Record<string, { type: ItemKind; lang: Lang }>> = {
  новое: { type: "new", lang: "ru" },
  улучшено: { type: "improved", lang: "ru" },
  исправлено: { type: "fixed", lang: "ru" },
  new: { type: "new", lang: "en" },
  improved: { type: "improved", lang: "en" },
  fixed: { type: "fixed", lang: "en" },
};

const HEADING = /^#{2,3}(?!#)\s*(.*?)\s*:?$/;
const BULLET = /^[-*•]\s+(.*)$/;

interface Parsed {
  ru: TextItem[];
  en: TextItem[];
  plain: boolean;
}

const normalise = (text: string): string => text.replace(/\r\n?/g, "\n").trim();

// The first letter, past any leading "**" of a bold mark.
function capitalise(text: string): string {
  return text.replace(/\p{L}/u, (letter) => letter.toLocaleUpperCase());
}

function plainItems(text: string): TextItem[] {
  const lines = text.split("\n").map((l) => l.trim()).filter((l) => l !== "");
  if (lines.filter((l) => BULLET.test(l)).length >= 2) {
    const items: TextItem[] = [];
    for (const line of lines) {
      const bullet = BULLET.exec(line);
      const last = items[items.length - 1];
      if (bullet) items.push({ type: "changes", text: bullet[1]! });
      else if (last) last.text += ` ${line}`;
      else items.push({ type: "changes", text: line });
    }
    return items;
  }
  const joined = lines.join(" ");
  const pieces = joined.split(/;\s+/).map((x) => x.trim()).filter((x) => x !== "");
  if (pieces.length < 2) return joined ? [{ type: "changes", text: joined }] : [];
  return pieces.map((piece) => ({ type: "changes" as const, text: capitalise(piece.replace(/[;.]$/, "")) }));
}

function parse(source: string): Parsed {
  const text = normalise(source);
  const out: Parsed = { ru: [], en: [], plain: false };
  if (text === "") return out;
  let part: { type: ItemKind; lang: Lang } | null = null;
  let lang: Lang = "ru";
  let item: TextItem | null = null;
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    const heading = HEADING.exec(line);
    if (heading) {
      const known = HEADINGS[heading[1]!.toLowerCase()];
      if (known) part = known;
      else if (part) part = { type: "changes", lang };
      if (part) lang = part.lang;
      item = null;
      continue;
    }
    if (!part) continue;
    if (line === "") {
      item = null;
      continue;
    }
    const bullet = BULLET.exec(line);
    if (bullet || !item) {
      item = { type: part.type, text: bullet ? bullet[1]! : line };
      out[part.lang].push(item);
    } else item.text += ` ${line}`;
  }
  if (part) return out;
  return { ru: plainItems(text), en: [], plain: true };
}

/**
 * The items of a note in the interface language. For English: the English
 * text's own items (its plain clauses count as English), else its
 * Russian-headed items, else the English-headed items of the main text;
 * finally, and for Russian, the main text's Russian items, else its English ones.
 */
export function releaseTextItems(text: string, language: Lang, englishText = ""): TextItem[] {
  const main = parse(text);
  if (language === "en") {
    const en = parse(englishText);
    const own = en.plain ? en.ru : en.en;
    if (own.length > 0) return own;
    if (!en.plain && en.ru.length > 0) return en.ru;
    if (main.en.length > 0) return main.en;
  }
  return main.ru.length > 0 ? main.ru : main.en;
}

const VERSION_LINE = /^\d+(?:\.\d+){1,3}(?:-[A-Za-z0-9.]+)?$/;

/** A text holding several releases, split where a paragraph starts with a version. */
export function releaseTextSplit(text: string): { version: string; text: string }[] {
  const out: { version: string; text: string }[] = [];
  const paragraphs = normalise(text).split(/\n[ \t]*\n/).map((p) => p.trim()).filter((p) => p !== "");
  for (const paragraph of paragraphs) {
    const [first = "", ...rest] = paragraph.split("\n");
    if (VERSION_LINE.test(first.trim())) {
      out.push({ version: first.trim(), text: rest.join("\n").trim() });
      continue;
    }
    const last = out[out.length - 1];
    if (last) last.text = last.text ? `${last.text}\n\n${paragraph}` : paragraph;
    else out.push({ version: "", text: paragraph });
  }
  return out;
}
