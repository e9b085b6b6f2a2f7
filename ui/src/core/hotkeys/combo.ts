// Key combinations are stored as text: modifier words and one physical key
// code joined by "+", e.g. "Mod+Shift+KeyZ". "Mod" is Ctrl on Windows and
// Cmd on Mac; either key satisfies it. Matching goes by `code` (the physical
// key), so a Cyrillic layout still hits "KeyZ" on the key labelled "Я".
import { t } from "../texts";

export type Combo = string;

export interface ParsedCombo {
  mod: boolean;
  shift: boolean;
  alt: boolean;
  /** Empty when the text names no key; such a combination never matches. */
  code: string;
}

/** The part of a keyboard event the engine looks at. */
export interface KeyLike {
  code: string;
  key?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

const MODIFIER_WORDS: Readonly<Record<string, "mod" | "shift" | "alt">> = {
  mod: "mod",
  ctrl: "mod",
  control: "mod",
  cmd: "mod",
  meta: "mod",
  shift: "shift",
  alt: "alt",
  option: "alt",
};

export function parseCombo(text: string): ParsedCombo {
  const out: ParsedCombo = { mod: false, shift: false, alt: false, code: "" };
  if (typeof text !== "string") return out;
  const parts = text.split("+").map((p) => p.trim());
  const last = parts.pop() ?? "";
  for (const word of parts) {
    const which = MODIFIER_WORDS[word.toLowerCase()];
    // An unknown word makes the whole combination unusable rather than
    // silently matching a looser chord.
    if (!which) return { mod: false, shift: false, alt: false, code: "" };
    out[which] = true;
  }
  const trailing = MODIFIER_WORDS[last.toLowerCase()];
  if (trailing) out[trailing] = true;
  else out.code = last;
  return out;
}

/** Canonical text: modifiers in the order Mod, Shift, Alt. */
export function comboText(parsed: ParsedCombo): Combo {
  const words: string[] = [];
  if (parsed.mod) words.push("Mod");
  if (parsed.shift) words.push("Shift");
  if (parsed.alt) words.push("Alt");
  words.push(parsed.code);
  return words.join("+");
}

/** Two texts name the same combination whatever the order of their modifier words. */
export function sameCombo(a: Combo, b: Combo): boolean {
  const pa = parseCombo(a);
  const pb = parseCombo(b);
  return pa.code !== "" && pa.code === pb.code && pa.mod === pb.mod && pa.shift === pb.shift && pa.alt === pb.alt;
}

// When the browser reports no physical code (synthetic or on-screen
// keyboards), the code is recovered from the character, Latin or ЙЦУКЕН.
const RU_ROWS = ["йцукенгшщзхъ", "фывапролджэ", "ячсмитьбю"];
const RU_CODES = [
  ["KeyQ", "KeyW", "KeyE", "KeyR", "KeyT", "KeyY", "KeyU", "KeyI", "KeyO", "KeyP", "BracketLeft", "BracketRight"],
  ["KeyA", "KeyS", "KeyD", "KeyF", "KeyG", "KeyH", "KeyJ", "KeyK", "KeyL", "Semicolon", "Quote"],
  ["KeyZ", "KeyX", "KeyC", "KeyV", "KeyB", "KeyN", "KeyM", "Comma", "Period"],
];
const RU_CODE: ReadonlyMap<string, string> = new Map(
  RU_ROWS.flatMap((row, r) => [...row].map((ch, i): [string, string] => [ch, RU_CODES[r]?.[i] ?? ""])).concat([["ё", "Backquote"]]),
);

export function codeOfKey(key: string | undefined): string {
  if (typeof key !== "string" || key === "") return "";
  if (key.length === 1) {
    const ch = key.toLowerCase();
    if (ch >= "a" && ch <= "z") return `Key${ch.toUpperCase()}`;
    if (ch >= "0" && ch <= "9") return `Digit${ch}`;
    if (ch === " ") return "Space";
    return RU_CODE.get(ch) ?? "";
  }
  return key === "Esc" ? "Escape" : key;
}

function eventCode(e: KeyLike): string {
  return typeof e.code === "string" && e.code !== "" ? e.code : codeOfKey(e.key);
}

export function comboMatches(e: KeyLike, combo: Combo): boolean {
  const p = parseCombo(combo);
  if (p.code === "") return false;
  return (
    eventCode(e) === p.code &&
    (e.ctrlKey || e.metaKey) === p.mod &&
    e.shiftKey === p.shift &&
    e.altKey === p.alt
  );
}

const BARE_MODIFIER = /^(Shift|Control|Alt|Meta|OS)(Left|Right)?$/;

export function comboFromEvent(e: KeyLike): Combo | null {
  const code = eventCode(e);
  if (code === "" || BARE_MODIFIER.test(code)) return null;
  return comboText({ mod: e.ctrlKey || e.metaKey, shift: e.shiftKey, alt: e.altKey, code });
}

export function detectMac(platform: string, userAgent: string): boolean {
  const text = `${platform} ${userAgent}`;
  return /Mac|iPhone|iPad/.test(text) && !/Windows/.test(text);
}

export function isMac(): boolean {
  if (typeof navigator === "undefined") return false;
  return detectMac(navigator.platform ?? "", navigator.userAgent ?? "");
}

const KEY_NAMES: Readonly<Record<string, string>> = {
  Enter: "Enter",
  NumpadEnter: "Enter",
  Escape: "Esc",
  ArrowUp: "↑",
  ArrowDown: "↓",
  ArrowLeft: "←",
  ArrowRight: "→",
  BracketLeft: "[",
  BracketRight: "]",
  Backquote: "`",
  Backslash: "\\",
  Period: ".",
  Comma: ",",
  Slash: "/",
  Semicolon: ";",
  Quote: "'",
  Minus: "\u2212",
  Equal: "=",
  NumpadAdd: "Num +",
  NumpadSubtract: "Num \u2212",
  NumpadMultiply: "Num *",
  NumpadDecimal: "Num .",
  PageUp: "PgUp",
  PageDown: "PgDn",
};

export function keyName(code: string, mac: boolean): string {
  if (code === "Space") return t("hk.key.space");
  if (code === "Backspace") return mac ? "⌫" : "Backspace";
  if (code === "Delete") return mac ? "⌦" : "Delete";
  const named = KEY_NAMES[code];
  if (named !== undefined) return named;
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1] ?? code;
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1] ?? code;
  m = /^Numpad([0-9])$/.exec(code);
  if (m) return `Num ${m[1] ?? ""}`;
  return code;
}

export function formatCombo(combo: Combo, mac: boolean = isMac()): string {
  const p = parseCombo(combo);
  const name = keyName(p.code, mac);
  if (mac) return `${p.mod ? "⌘" : ""}${p.alt ? "⌥" : ""}${p.shift ? "⇧" : ""}${name}`;
  const words: string[] = [];
  if (p.mod) words.push("Ctrl");
  if (p.shift) words.push("Shift");
  if (p.alt) words.push("Alt");
  words.push(name);
  return words.join("+");
}
