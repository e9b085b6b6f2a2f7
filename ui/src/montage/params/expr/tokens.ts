// The lexer of the expression language.
import type { ExprSyntaxError } from "./syntax";

export type Token =
  | { kind: "num"; value: number; line: number }
  | { kind: "str"; value: string; line: number }
  /** Texts and expression sources alternating, one more text than sources; `lines` gives where each source starts. */
  | { kind: "tpl"; value: string[]; line: number; lines: number[] }
  | { kind: "id" | "kw" | "p"; value: string; line: number }
  | { kind: "eof"; value: ""; line: number };

export const KEYWORDS: readonly string[] = [
  "var", "let", "const", "if", "else", "for", "of", "while", "do", "break", "continue",
  "return", "function", "true", "false", "null", "undefined", "typeof", "try", "catch", "finally", "throw",
];

export const FORBIDDEN_WORDS: readonly string[] = [
  "new", "this", "class", "async", "await", "yield", "import", "export", "delete", "in",
  "instanceof", "switch", "case", "default", "with", "debugger", "super", "eval", "arguments", "extends",
];

/** Tried in this order at each position; the first that matches wins. */
export const PUNCTUATORS: readonly string[] = [
  "===", "!==", "**=", "...", "<<=", ">>=", ">>>", "=>", "==", "!=", "<=", ">=", "&&", "||", "??",
  "++", "--", "+=", "-=", "*=", "/=", "%=", "**", "<<", ">>", "{", "}", "(", ")", "[", "]", ";",
  ",", ".", "?", ":", "<", ">", "+", "-", "*", "/", "%", "!", "=", "&", "|", "^", "~",
];

const keywordSet = new Set(KEYWORDS);
const forbiddenSet = new Set(FORBIDDEN_WORDS);
const UNICODE_LETTER = /\p{L}/u;

const isDigit = (c: string | undefined) => c !== undefined && c >= "0" && c <= "9";
const isHex = (c: string | undefined) => c !== undefined && /^[0-9a-fA-F]$/.test(c);

function isNameStart(c: string | undefined): boolean {
  if (c === undefined) return false;
  if ((c >= "a" && c <= "z") || (c >= "A" && c <= "Z") || c === "_" || c === "$") return true;
  return c.charCodeAt(0) >= 128 && UNICODE_LETTER.test(c);
}

const isNamePart = (c: string | undefined) => isNameStart(c) || isDigit(c);

class LexFault {
  constructor(readonly message: string, readonly line: number) {}
}

const ESCAPES: Readonly<Record<string, string>> = { n: "\n", t: "\t", r: "\r", "0": "\0" };

class Lexer {
  private i = 0;
  readonly tokens: Token[] = [];

  constructor(
    private readonly src: string,
    private line: number,
  ) {}

  run(): Token[] {
    const src = this.src;
    while (this.i < src.length) {
      const c = src[this.i]!;
      if (c === "\n") {
        this.line++;
        this.i++;
      } else if (c === " " || c === "\t" || c === "\r" || c === "\u00a0") {
        this.i++;
      } else if (c === "/" && src[this.i + 1] === "/") {
        while (this.i < src.length && src[this.i] !== "\n") this.i++;
      } else if (c === "/" && src[this.i + 1] === "*") {
        this.blockComment();
      } else if (isDigit(c) || (c === "." && isDigit(src[this.i + 1]))) {
        this.number();
      } else if (isNameStart(c)) {
        this.name();
      } else if (c === '"' || c === "'") {
        this.string(c);
      } else if (c === "`") {
        this.template();
      } else {
        this.punctuator(c);
      }
    }
    this.tokens.push({ kind: "eof", value: "", line: this.line });
    return this.tokens;
  }

  private blockComment(): void {
    const end = this.src.indexOf("*/", this.i + 2);
    if (end < 0) throw new LexFault("unterminated comment", this.line);
    for (let j = this.i; j < end; j++) if (this.src[j] === "\n") this.line++;
    this.i = end + 2;
  }

  private number(): void {
    const src = this.src;
    const start = this.i;
    let j = start;
    if (src[j] === "0" && (src[j + 1] === "x" || src[j + 1] === "X") && isHex(src[j + 2])) {
      j += 2;
      while (isHex(src[j])) j++;
      this.i = j;
      this.tokens.push({ kind: "num", value: parseInt(src.slice(start + 2, j), 16), line: this.line });
      return;
    }
    while (isDigit(src[j])) j++;
    if (src[j] === ".") {
      j++;
      while (isDigit(src[j])) j++;
    }
    if (src[j] === "e" || src[j] === "E") {
      let k = j + 1;
      if (src[k] === "+" || src[k] === "-") k++;
      if (isDigit(src[k])) {
        while (isDigit(src[k])) k++;
        j = k;
      }
    }
    this.i = j;
    this.tokens.push({ kind: "num", value: Number(src.slice(start, j)), line: this.line });
  }

  private name(): void {
    const src = this.src;
    const start = this.i;
    let j = start + 1;
    while (isNamePart(src[j])) j++;
    const word = src.slice(start, j);
    this.i = j;
    if (forbiddenSet.has(word)) throw new LexFault(`"${word}" is not supported in expressions`, this.line);
    this.tokens.push({ kind: keywordSet.has(word) ? "kw" : "id", value: word, line: this.line });
  }

  private string(quote: string): void {
    const src = this.src;
    const line = this.line;
    let j = this.i + 1;
    let text = "";
    for (;;) {
      const c = src[j];
      if (c === undefined || c === "\n") throw new LexFault("unterminated string", this.line);
      if (c === quote) break;
      if (c === "\\") {
        const d = src[j + 1];
        if (d === undefined) throw new LexFault("unterminated string", this.line);
        if (d === "\n") this.line++;
        text += ESCAPES[d] ?? d;
        j += 2;
      } else {
        text += c;
        j++;
      }
    }
    this.i = j + 1;
    this.tokens.push({ kind: "str", value: text, line });
  }

  private template(): void {
    const src = this.src;
    const line = this.line;
    const parts: string[] = [];
    const lines: number[] = [];
    let text = "";
    let j = this.i + 1;
    for (;;) {
      const c = src[j];
      if (c === undefined) throw new LexFault("unterminated template", this.line);
      if (c === "`") break;
      if (c === "\\") {
        const d = src[j + 1];
        if (d === undefined) throw new LexFault("unterminated template", this.line);
        if (d === "\n") this.line++;
        text += d;
        j += 2;
      } else if (c === "$" && src[j + 1] === "{") {
        const end = this.matchingBrace(j + 2);
        const part = src.slice(j + 2, end);
        if (part.includes("`")) throw new LexFault("nested templates are not supported", this.line);
        parts.push(text, part);
        lines.push(this.line);
        for (const ch of part) if (ch === "\n") this.line++;
        text = "";
        j = end + 1;
      } else {
        if (c === "\n") this.line++;
        text += c;
        j++;
      }
    }
    parts.push(text);
    this.i = j + 1;
    this.tokens.push({ kind: "tpl", value: parts, line, lines });
  }

  private matchingBrace(from: number): number {
    let depth = 1;
    for (let k = from; k < this.src.length; k++) {
      const ch = this.src[k];
      if (ch === "{") depth++;
      else if (ch === "}" && --depth === 0) return k;
    }
    throw new LexFault("unterminated template", this.line);
  }

  private punctuator(c: string): void {
    for (const p of PUNCTUATORS) {
      if (this.src.startsWith(p, this.i)) {
        this.i += p.length;
        this.tokens.push({ kind: "p", value: p, line: this.line });
        return;
      }
    }
    const whole = String.fromCodePoint(this.src.codePointAt(this.i) ?? c.charCodeAt(0));
    throw new LexFault(`unexpected character "${whole}"`, this.line);
  }
}

/** The tokens of a source, ending with "eof", or the first syntax error. */
export function tokenize(source: string, firstLine = 1): Token[] | ExprSyntaxError {
  try {
    return new Lexer(String(source), firstLine).run();
  } catch (e) {
    if (e instanceof LexFault) return { message: e.message, line: e.line };
    return { message: e instanceof Error ? e.message : String(e), line: 0 };
  }
}
