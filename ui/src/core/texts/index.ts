// Every user-facing text is looked up here by key. Russian is the language
// of record: a key missing from the current dictionary falls back to it,
// and a key missing everywhere shows itself rather than an empty label.
import { en } from "./en";
import { ru, type TextKey } from "./ru";

export type { TextKey };
export type Language = "ru" | "en";

const dictionaries: Record<Language, Readonly<Record<string, string>>> = { ru, en };

let current: Language = "ru";

function lookup(dict: Readonly<Record<string, string>>, key: string): string | undefined {
  // Own keys only: "constructor" or "toString" are not texts.
  return Object.hasOwn(dict, key) ? dict[key] : undefined;
}

// `string & {}` keeps editor completion for known keys while still taking
// keys built at run time.
export function t(key: TextKey | (string & {})): string {
  if (typeof key !== "string" || key === "") return "";
  return lookup(dictionaries[current], key) ?? lookup(dictionaries.ru, key) ?? key;
}

export function currentLanguage(): Language {
  return current;
}

/** Any value but "ru" or "en" means "ru". Re-rendering listens to `qn-lang`. */
export function setLanguage(language: string): void {
  const next: Language = language === "en" ? "en" : "ru";
  if (next === current) return;
  current = next;
  // The spell checker follows the page language.
  document.documentElement.lang = next;
  window.dispatchEvent(new Event("qn-lang"));
}

/** `t` with {name} placeholders filled; a placeholder without a value stays as written. */
export function translate(key: TextKey | (string & {}), params?: Readonly<Record<string, unknown>>): string {
  const text = t(key);
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.hasOwn(params, name) ? String(params[name]) : whole,
  );
}
