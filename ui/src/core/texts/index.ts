// Every user-facing text is looked up here by key. Russian is the language
// of record: a key missing from the current dictionary falls back to it,
// and a key missing everywhere shows itself rather than an empty label.
// Russian is read before the first render; English is fetched the first
// time it is chosen, so `t()` stays synchronous for the language in force.
import { useEffect, useReducer } from "react";
import { loadOnce } from "../loadOnce";
import type { TextKey } from "./ru";
import { builtInRussian } from "./builtIn";

export type { TextKey };
export type Language = "ru" | "en";
export type Params = Readonly<Record<string, unknown>>;
type Key = TextKey | (string & {});

export const LANGUAGES: readonly { id: Language; label: string }[] = [
  { id: "ru", label: "Русский" },
  { id: "en", label: "English" },
];

type Dictionary = Readonly<Record<string, string>>;

// In the built program the Russian texts are a JSON file of their own, parsed
// once before the first render: the web view keeps a script's whole source
// for as long as the page lives, a parsed dictionary only its strings. On the
// dev server, and when that file cannot be read, they come from their module,
// a chunk of its own.
declare const __QN_RU_TEXTS__: string | undefined;
const RU_TEXTS_URL = typeof __QN_RU_TEXTS__ === "string" ? __QN_RU_TEXTS__ : null;

let ru: Dictionary = builtInRussian ?? {};
const dictionaries: Partial<Record<Language, Dictionary>> = builtInRussian ? { ru } : {};

// The file comes from the program itself: a read that takes this long has failed.
const RU_TEXTS_WAIT_MS = 10_000;

async function fetchRussian(url: string): Promise<Dictionary> {
  const answer = await fetch(url, { signal: AbortSignal.timeout(RU_TEXTS_WAIT_MS) });
  if (!answer.ok) throw new Error(`${url}: ${answer.status}`);
  const dict: unknown = await answer.json();
  if (typeof dict !== "object" || dict === null || Array.isArray(dict)) throw new Error(`${url}: not a dictionary`);
  return dict as Dictionary;
}

const russian = loadOnce(async (): Promise<void> => {
  if (dictionaries.ru) return;
  let dict: Dictionary | null = null;
  if (RU_TEXTS_URL) {
    dict = await fetchRussian(RU_TEXTS_URL).catch((e: unknown) => {
      console.warn("the Russian texts did not load, taking them from the script", e);
      return null;
    });
  }
  ru = dict ?? (await import("./ru")).ru;
  dictionaries.ru = ru;
});

const loaders: Record<Exclude<Language, "ru">, () => Promise<Dictionary>> = {
  en: loadOnce(() => import("./en").then((m) => m.en)),
};

// The page declares "ru" so the spell checker starts Russian; the root
// calls startLanguage() once it may read the system language.
let current: Language = "ru";
// The language last asked for: a dictionary arriving late for an earlier choice is not put in force.
let wanted: Language = "ru";

function readPlatformText(): string {
  if (typeof navigator === "undefined") return "";
  return `${navigator.platform ?? ""} ${navigator.userAgent ?? ""}`;
}

/** Mac when the platform mentions Mac, iPhone or iPad and not Windows; otherwise Windows. */
export function platformIsMac(text: string = readPlatformText()): boolean {
  return /mac|iphone|ipad/i.test(text) && !/windows/i.test(text);
}

const mac = platformIsMac();

function lookup(dict: Readonly<Record<string, string>>, key: string): string | undefined {
  // Own keys only: "constructor" or "toString" are not texts.
  return Object.hasOwn(dict, key) ? dict[key] : undefined;
}

const FILE_MANAGER = /проводник|explorer/i;

/** The Mac wording of a text: Cmd for Ctrl, Finder for the Windows file manager. */
export function macText(text: string): string {
  let out = text.replace(/\bCtrl\b/g, "Cmd");
  if (!FILE_MANAGER.test(out)) return out;
  out = out.replace(/(?<![А-Яа-яЁё])([Вв]) проводнике/g, "$1 Finder");
  out = out.replace(/(?<![А-Яа-яЁё])([Ии]з) проводника/g, "$1 Finder");
  out = out.replace(/\b([Ii]n|[Ff]rom) Explorer\b/g, "$1 Finder");
  return out;
}

function fill(text: string, params: Params | undefined): string {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.hasOwn(params, name) && params[name] !== undefined ? String(params[name]) : whole,
  );
}

function raw(key: string): string | undefined {
  const dict = dictionaries[current];
  return (dict ? lookup(dict, key) : undefined) ?? lookup(ru, key);
}

/**
 * The text of a key in the current language, Russian as the fallback, the key
 * itself when no dictionary has it. {name} placeholders are filled from
 * `params`; one without a value stays as written.
 */
export function t(key: Key, params?: Params): string {
  if (typeof key !== "string" || key === "") return "";
  const text = raw(key) ?? key;
  return fill(mac ? macText(text) : text, params);
}

/** Kept for callers that fill placeholders explicitly. */
export function translate(key: Key, params?: Params): string {
  return t(key, params);
}

export function hasText(key: unknown): boolean {
  return typeof key === "string" && key !== "" && raw(key) !== undefined;
}

/** `t` of a known key, the value itself otherwise; a non-text gives "". */
export function textOf(value: unknown): string {
  if (typeof value !== "string") return "";
  return hasText(value) ? t(value) : value;
}

/** English: one for |n| = 1. Russian: 1, 21, 101 → one; 2–4, 22–24 → few; 11–14 and the rest → many. */
export function plural(n: number, one: string, few: string, many: string, language: Language = current): string {
  const a = Math.abs(Math.trunc(n));
  if (language === "en") return a === 1 ? one : many;
  const m10 = a % 10;
  const m100 = a % 100;
  if (m100 >= 11 && m100 <= 14) return many;
  if (m10 === 1) return one;
  if (m10 >= 2 && m10 <= 4) return few;
  return many;
}

export function currentLanguage(): Language {
  return current;
}

export function normalizeLanguage(language: unknown): Language {
  return language === "en" ? "en" : "ru";
}

/** "ru" when the system language starts with "ru" (or cannot be read), else "en". */
export function systemLanguage(read: () => string | undefined = () => navigator.language): Language {
  try {
    const lang = read();
    if (typeof lang !== "string" || lang === "") return "ru";
    return lang.toLowerCase().startsWith("ru") ? "ru" : "en";
  } catch {
    return "ru";
  }
}

/** The start-up choice: a non-empty `settings.ui.lang` wins over the system language. */
export function startLanguage(settingsLang?: string | null): Promise<void> {
  // Without its texts the page still starts: every label shows its key.
  const texts = russian().catch((e: unknown) => console.warn("no Russian texts", e));
  return texts.then(() => setLanguage(settingsLang ? settingsLang : systemLanguage()));
}

/**
 * Fetches a language's dictionary without putting it in force; true once it
 * is there. A failed fetch answers false and is tried again on the next call.
 */
export async function loadLanguage(language: Language): Promise<boolean> {
  if (dictionaries[language]) return true;
  try {
    if (language === "ru") await russian();
    else dictionaries[language] = await loaders[language]();
    return true;
  } catch (e) {
    console.warn(`the ${language} dictionary did not load`, e);
    return false;
  }
}

/**
 * Any value but "ru" or "en" means "ru". Re-rendering listens to `qn-lang`.
 * A language whose dictionary is not here yet is put in force once it has
 * arrived; until then, and when it fails, the page stays as it was.
 */
export function setLanguage(language: string): Promise<void> {
  const next = normalizeLanguage(language);
  wanted = next;
  if (dictionaries[next]) {
    putInForce(next);
    return Promise.resolve();
  }
  return loadLanguage(next).then((ok) => {
    if (ok && wanted === next) putInForce(next);
  });
}

function putInForce(next: Language): void {
  if (next === current) return;
  current = next;
  // No page in a worker or a plain test run: only the texts follow.
  if (typeof document === "undefined") return;
  // The spell checker follows the page language.
  document.documentElement.lang = next;
  window.dispatchEvent(new Event("qn-lang"));
}

/**
 * Runs `action` with another dictionary in force, quietly, and restores the
 * previous one even when it throws. A language not loaded yet gives Russian.
 */
export function withLanguage<T>(language: Language, action: () => T): T {
  const before = current;
  current = normalizeLanguage(language);
  try {
    return action();
  } finally {
    current = before;
  }
}

/** The text now and in every loaded language that has the key, for searching by either label. */
export function textsOfKey(key: string): { now: string; also: string[] } {
  const also: string[] = [];
  for (const { id } of LANGUAGES) {
    const dict = dictionaries[id];
    const text = dict ? lookup(dict, key) : undefined;
    if (text !== undefined) also.push(text);
  }
  return { now: t(key), also };
}

export function locale(language: Language = current): string {
  return language === "en" ? "en-US" : "ru-RU";
}

const windows = /windows|win32|win64/i.test(readPlatformText());

/** The file name of a bundled program: ".exe" only where the system is Windows. */
export function platformExecutable(name: string): string {
  return windows ? `${name}.exe` : name;
}

/** The current language; the component re-renders on every switch. */
export function useLanguage(): Language {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    window.addEventListener("qn-lang", bump);
    return () => window.removeEventListener("qn-lang", bump);
  }, []);
  return current;
}
