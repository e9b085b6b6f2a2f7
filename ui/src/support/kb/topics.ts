// The knowledge base: short descriptions of what the program can do and
// where, searched by the assistant's feature-search tool.
import { currentLanguage, t } from "../../core/texts";

export type KbArea = "manage" | "notes" | "canvas" | "edit" | "review";

export interface KbTopic {
  id: string;
  /** None: the whole program. */
  area: KbArea | null;
  title: string;
  what: string;
  words: string;
}

const LIST: readonly [KbArea | null, string[]][] = [
  ["manage", ["projects", "planner", "intake", "estimate", "people"]],
  ["notes", ["pages", "database", "ai-rewrite"]],
  ["canvas", ["canvas-basics", "canvas-fx", "gen-canvas", "gen-elements", "figma"]],
  ["edit", ["edit-basics", "keys", "ae-switches", "masks", "keyer", "export", "ffmpeg", "bridge"]],
  [null, ["media", "storage", "trash", "assistant", "areas-toggle"]],
  ["review", ["review"]],
];

/** The topics in list order, as text keys. */
export const KB_TOPICS: readonly KbTopic[] = LIST.flatMap(([area, ids]) =>
  ids.map((id) => ({ id, area, title: `kb.${id}.t`, what: `kb.${id}.what`, words: `kb.${id}.words` })),
);

/** A topic with its texts in the current language. */
export function kbText(topic: KbTopic): KbTopic {
  return { ...topic, title: t(topic.title), what: t(topic.what), words: t(topic.words) };
}

const norm = (text: string): string => text.toLowerCase().replace(/ё/g, "е").trim();
const STEM = 5;

interface Indexed {
  topic: KbTopic;
  title: string;
  text: string;
  stems: Set<string>;
}

function indexed(topic: KbTopic): Indexed {
  const shown = kbText(topic);
  const text = norm(`${shown.title} ${shown.what} ${shown.words}`);
  const stems = new Set(text.split(/[^a-zа-я0-9]+/).filter((w) => w !== "").map((w) => w.slice(0, STEM)));
  return { topic: shown, title: norm(shown.title), text, stems };
}

// Built once per language: a search runs on every keystroke.
let cache: { key: string; list: Indexed[] } | null = null;

function index(): Indexed[] {
  const key = currentLanguage();
  if (!cache || cache.key !== key) cache = { key, list: KB_TOPICS.map(indexed) };
  return cache.list;
}

/** Topics matching every word of the query; those whose title holds the whole query first. */
export function kbSearch(query: string): KbTopic[] {
  const q = norm(query);
  if (q.length < 2) return [];
  const words = q.split(/\s+/).filter((w) => w !== "");
  const found = index().filter((x) => words.every((w) => x.text.includes(w) || x.stems.has(w.slice(0, STEM))));
  const first = found.filter((x) => x.title.includes(q));
  const rest = found.filter((x) => !x.title.includes(q));
  return [...first, ...rest].map((x) => x.topic);
}

/** The topics of one area in list order. */
export function kbByArea(area: KbArea | null): KbTopic[] {
  return KB_TOPICS.filter((x) => x.area === area).map(kbText);
}
