import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { COMPONENT_GLYPHS, frameSymbols, symbolsOf } from "./symbols";

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) return sources(full);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [full] : [];
  });
}

// Comments may say anything; code is what draws.
const withoutComments = (text: string) => text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/^\s*\/\/.*$/gm, "");

describe("frame symbols", () => {
  it("lists every symbol the frame's components draw", () => {
    const used = new Set<string>();
    for (const file of sources(path.resolve(__dirname))) {
      if (file.endsWith("symbols.ts")) continue;
      for (const ch of symbolsOf(withoutComments(readFileSync(file, "utf8")))) used.add(ch);
    }
    const listed = new Set(symbolsOf(COMPONENT_GLYPHS));
    expect([...used].filter((ch) => !listed.has(ch))).toEqual([]);
  });

  it("takes the symbols of the texts and tables, not letters or digits", async () => {
    const all = await frameSymbols();
    expect(all).toContain("⧉");
    expect(all).toContain("🎙");
    expect(all.some((ch) => /[a-zа-я0-9]/i.test(ch))).toBe(false);
  });
});
