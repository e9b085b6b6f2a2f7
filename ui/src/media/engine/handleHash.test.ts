import { describe, expect, it } from "vitest";
import { handleHash } from "./handleHash";

// A plain reference with BigInt arithmetic, so a slip in the 32-bit tricks shows.
function reference(text: string): number {
  if (!text) return 0;
  const M = 0xffffffffn;
  let a = 3735928559n, b = 1103547991n;
  for (const ch of text.split("")) {
    const c = BigInt(ch.charCodeAt(0));
    a = ((a ^ c) * 2654435761n) & M;
    b = ((b ^ c) * 1597334677n) & M;
  }
  const h = ((((a ^ (a >> 16n)) * 2246822507n) & M) ^ (((b ^ (b >> 13n)) * 3266489909n) & M)) & M;
  return h === 0n ? 1 : Number(h);
}

describe("handleHash", () => {
  it.each(["v:clip1", "fb:hero.png", "node:layer-42", "kind:text", "wc:0", "ключ ✦", "x".repeat(500)])(
    "matches the reference for %s and stays an unsigned 32-bit number",
    (key) => {
      const h = handleHash(key);
      expect(h).toBe(reference(key));
      expect(Number.isInteger(h) && h > 0 && h <= 0xffffffff).toBe(true);
    },
  );
  it("gives 0 for an empty text and tells near keys apart", () => {
    expect(handleHash("")).toBe(0);
    expect(handleHash("v:a")).not.toBe(handleHash("v:b"));
  });
});
