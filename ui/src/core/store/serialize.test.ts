import { describe, expect, it } from "vitest";
import { documentPieces, documentText, newTextCache } from "./serialize";

describe("documentText", () => {
  it.each<[string, Record<string, unknown>]>([
    ["an empty document", {}],
    ["members JSON skips", { a: undefined, f: () => 1, s: Symbol("x"), b: 1 }],
    ["list elements JSON writes as null", { list: [1, undefined, () => 1, null, "ж", [2], { x: undefined }] }],
    ["a sparse list", { list: [1, , 3] }],
    ["nested records and non-finite numbers", { tasks: [{ id: "t", n: NaN, deep: { x: [Infinity, -0] } }], settings: { ui: {} } }],
    ["a date", { list: [new Date(0)], at: new Date(1) }],
    ["names that need escaping", { 'a"\n': [1], "😀": { "\u0000": 1 }, 1: "integer-like name first" }],
  ])("is JSON.stringify for %s", async (_what, doc) => {
    expect(await documentText(doc, newTextCache())).toBe(JSON.stringify(doc));
    expect(await documentText(doc, newTextCache(), 0)).toBe(JSON.stringify(doc));
  });

  it("writes a replaced record anew and the others from what it remembers", async () => {
    const cache = newTextCache();
    const tasks = Array.from({ length: 50 }, (_, i) => ({ id: `t${i}`, title: `Задача ${i}` }));
    const doc = { schemaVersion: 19, tasks, settings: { theme: "dark" } };
    expect(await documentText(doc, cache, 0)).toBe(JSON.stringify(doc));
    expect(cache.records.get(tasks[3]!)).toBe(JSON.stringify(tasks[3]));
    const next = { ...doc, tasks: tasks.map((t, i) => (i === 3 ? { ...t, title: "Правка" } : t)), settings: { theme: "light" } };
    expect(await documentText(next, cache)).toBe(JSON.stringify(next));
  });

  it("keeps every piece of a large document whose records it remembers", async () => {
    const cache = newTextCache();
    const doc = { tasks: Array.from({ length: 100_000 }, (_, i) => ({ id: i })) };
    await documentPieces(doc, cache);
    // Remembered texts cost next to nothing: one slice holds them all, far more than a call takes arguments.
    expect((await documentPieces(doc, cache, 60_000)).join("")).toBe(JSON.stringify(doc));
  });

  it("hands the text over as pieces that join to it", async () => {
    const doc = { a: [{ x: 1 }, { y: 2 }], b: "z" };
    const pieces = await documentPieces(doc, newTextCache());
    expect(pieces.length).toBeGreaterThan(1);
    expect(pieces.join("")).toBe(JSON.stringify(doc));
  });
});
