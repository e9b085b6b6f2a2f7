// The web view's own alert, confirm and prompt block the page, speak the
// browser's language and lose what a dialog held: the interface never calls
// them. Its own dialogs and notices stand in (frame/notices).
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = __dirname;

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return sources(path);
    return /\.(ts|tsx)$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [path] : [];
  });
}

// Comments and string contents go, so that a text may name them.
const code = (text: string) =>
  text
    .replace(/\/\*[\s\S]*?\*\//g, " ")
    .replace(/(^|[^:\\])\/\/.*$/gm, "$1")
    .replace(/(["'`])(?:\\.|(?!\1)[^\\\n])*\1/g, '""');

const NAMES = "(?:alert|confirm|prompt)";
const RULES: [string, RegExp][] = [
  // A call of the bare name or through the global object; a property of something else (host.confirm) is not it.
  ["a call", new RegExp(`(?<![\\w$.])(?:(?:window|globalThis|self|top|parent|frames)\\s*\\??\\.\\s*)?${NAMES}\\s*\\(`, "g")],
  ["a lookup", new RegExp(`(?:window|globalThis|self)\\s*\\[\\s*""\\s*\\]|\\{[^}]*\\b${NAMES}\\b[^}]*\\}\\s*=\\s*(?:window|globalThis|self)\\b`, "g")],
];

/** Where the source calls a browser dialog: "line: text" per hit. */
export function browserDialogCalls(text: string): string[] {
  const lines = code(text).split("\n");
  const hits: string[] = [];
  lines.forEach((line, i) => {
    // A method signature of an interface or class (`confirm(q: string): Promise<boolean>`) calls nothing.
    if (new RegExp(`^\\s*(?:async\\s+)?${NAMES}\\s*\\([^)]*\\)\\s*[:{]`).test(line)) return;
    for (const [, rule] of RULES) {
      rule.lastIndex = 0;
      if (rule.test(line)) hits.push(`${i + 1}: ${line.trim()}`);
    }
  });
  return hits;
}

describe("no browser dialogs", () => {
  it.each([
    ["window.alert(text)", 1],
    ["alert(`x`)", 1],
    ["const ok = window.confirm('Удалить?');", 1],
    ["const n = prompt('Имя')?.trim();", 1],
    ["globalThis?.prompt('x')", 1],
    ['const { alert } = window; ', 1],
    ["host.confirm(question)", 0],
    ["confirm(message: string): Promise<boolean>;", 0],
    ["const t = 'alert(1)'; // window.alert(x)", 0],
    ["notify(t('x')); confirmDialog({ title })", 0],
  ])("finds %j %i time(s)", (line, count) => {
    expect(browserDialogCalls(line)).toHaveLength(count);
  });

  it("the interface calls none", () => {
    const found = sources(SRC).flatMap((file) => browserDialogCalls(readFileSync(file, "utf8")).map((hit) => `${relative(SRC, file)}:${hit}`));
    expect(found).toEqual([]);
  });
});
