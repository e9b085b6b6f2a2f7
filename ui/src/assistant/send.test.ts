import { describe, expect, it } from "vitest";
import { readChat } from "./chats";
import { foldNeeded } from "./send";

describe("folding a long chat before a turn", () => {
  // Ten messages of 60 estimated tokens each: 600 in all.
  const history = Array.from({ length: 10 }, (_, i) => ({ role: i % 2 ? ("assistant" as const) : ("user" as const), text: `${i}`.padEnd(180, "ж") }));
  const chat = readChat({ id: "c", msgs: history });

  it.each([
    ["without prompt caching past half the limit", 1100, false, true],
    ["without prompt caching at half the limit", 1200, false, false],
    ["with prompt caching past three quarters", 790, true, true],
    ["with prompt caching below three quarters", 1100, true, false],
    ["with no known limit", 0, false, false],
  ])("%s", (_, limit, cache, folds) => {
    const fold = foldNeeded(chat, history, limit, cache);
    expect(fold !== null).toBe(folds);
    if (fold) expect(fold.upto).toBe(4);
  });

  it("takes the chat's digest as the summary, and a folded chat counts as its summary", () => {
    const digested = { ...chat, digest: { text: "Обсуждали смету.", n: 8, at: 1 } };
    const once = foldNeeded(digested, history, 1100, false)!;
    expect(once.text).toContain("Обсуждали смету.");
    expect(foldNeeded({ ...digested, fold: once }, history, 1100, false)).toBeNull();
  });
});
