import { describe, expect, it } from "vitest";
import { insertedUnits, partEdits, type PartEdit } from "./partEdits";

// What the native side builds from the old text and the edits.
function applied(old: string, edits: readonly PartEdit[]): string {
  let out = "";
  let from = 0;
  for (const e of edits) {
    expect(e.at).toBeGreaterThanOrEqual(from);
    out += old.slice(from, e.at) + e.text.join("");
    from = e.at + e.cut;
  }
  expect(from).toBeLessThanOrEqual(old.length);
  return out + old.slice(from);
}

// Records as JSON.stringify of a list writes them: "[", record, ",", record, …, "]".
const listOf = (records: string[]): string[] => ["[", ...records.flatMap((r, i) => (i ? [",", r] : [r])), "]"];
const record = (n: number) => `{"id":"r${n}","title":"Запись ${n} 😀"}`;

// A small deterministic generator, so a failing case can be run again.
function random(seed: number) {
  let s = seed;
  return (n: number) => {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    return s % n;
  };
}

describe("partEdits", () => {
  it.each<[string, number[], number[], number]>([
    ["same text", [1, 2, 3], [1, 2, 3], 0],
    ["one record replaced", [1, 2, 3, 4], [1, 9, 3, 4], 1],
    ["inserted at the head", [1, 2, 3], [0, 1, 2, 3], 1],
    ["removed at the end", [1, 2, 3], [1, 2], 1],
    ["two far apart", [1, 2, 3, 4, 5, 6, 7, 8], [1, 20, 3, 4, 5, 6, 70, 8], 2],
    ["all gone", [1, 2, 3], [], 1],
    ["from nothing", [], [1, 2], 1],
  ])("%s: %j → %j in %i edits", (_, a, b, count) => {
    const old = listOf(a.map(record));
    const next = listOf(b.map(record));
    const edits = partEdits(old, next);
    expect(applied(old.join(""), edits)).toBe(next.join(""));
    expect(edits).toHaveLength(count);
  });

  it("brings in only the changed record", () => {
    const old = listOf(Array.from({ length: 1000 }, (_, i) => record(i)));
    const next = [...old];
    next[501] = record(5000);
    const edits = partEdits(old, next);
    expect(edits).toEqual([{ at: old.slice(0, 501).join("").length, cut: record(250).length, text: [record(5000)] }]);
  });

  it("gives the next text for random edits of shared pieces", () => {
    const next = random(7);
    for (let round = 0; round < 300; round++) {
      const records = Array.from({ length: next(30) }, (_, i) => record(i % 12));
      const edited = [...records];
      for (let k = next(6); k > 0; k--) {
        const at = next(edited.length + 1);
        const op = next(3);
        if (op === 0) edited.splice(at, 0, record(100 + next(20)));
        else if (op === 1) edited.splice(at, 1);
        else if (edited.length) edited.push(edited.splice(at % edited.length, 1)[0]!);
      }
      const old = listOf(records);
      const made = listOf(edited);
      const edits = partEdits(old, made);
      expect(applied(old.join(""), edits)).toBe(made.join(""));
      expect(insertedUnits(edits)).toBe(edits.reduce((n, e) => n + e.text.join("").length, 0));
    }
  });
});
