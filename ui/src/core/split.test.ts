import { beforeEach, describe, expect, it, vi } from "vitest";

const writeSplit = vi.fn();
const readSplit = vi.fn();
vi.mock("./native/storage", () => ({ storageApi: { writeSplit: (...a: unknown[]) => writeSplit(...a), readSplit: (...a: unknown[]) => readSplit(...a) } }));

const { buildSplit, cleanId, cyrb53, loadSplit, newSplitCache, partName, saveSplit } = await import("./split");

// An independent cyrb53 in BigInt arithmetic, to check the 32-bit tricks.
function reference(text: string): string {
  const M = 0xffffffffn;
  const mul = (a: bigint, b: bigint) => (a * b) & M;
  let h1 = 3735928559n;
  let h2 = 1103547991n;
  for (let i = 0; i < text.length; i++) {
    const c = BigInt(text.charCodeAt(i));
    h1 = mul(h1 ^ c, 2654435761n);
    h2 = mul(h2 ^ c, 1597334677n);
  }
  h1 = mul(h1 ^ (h1 >> 16n), 2246822507n) ^ mul(h2 ^ (h2 >> 13n), 3266489909n);
  h2 = mul(h2 ^ (h2 >> 16n), 2246822507n) ^ mul(h1 ^ (h1 >> 13n), 3266489909n);
  return ((h2 & 0x1fffffn) * 2n ** 32n + h1).toString(16).padStart(14, "0");
}

describe("cyrb53", () => {
  it.each(["", "a", "kestrix", "😀 emoji pair", "Задача", "x".repeat(10_000), "\u0000\uffff"])("matches the reference for %j", (text) => {
    const h = cyrb53(text);
    expect(h).toMatch(/^[0-9a-f]{14}$/);
    expect(h).toBe(reference(text));
  });
  it("differs for texts that differ in one unit", () => expect(cyrb53("ab")).not.toBe(cyrb53("ba")));
});

describe("cleanId", () => {
  it.each<[unknown, string]>([["a/b c", "abc"], [undefined, "x"], ["///", "x"], [42, "42"], ["y".repeat(50), "y".repeat(40)]])("%j → %j", (id, out) =>
    expect(cleanId(id)).toBe(out),
  );
});

const long = (n: number, ch = "z") => ch.repeat(n);

describe("buildSplit", () => {
  it.each<[number, boolean]>([[4095, false], [4096, true]])("a tab of %i units becomes a reference: %s", async (n, ref) => {
    const doc = { notes: [{ id: "n1", tabs: [{ id: "t", content: long(n) }] }] };
    const built = await buildSplit(doc, newSplitCache());
    const area = JSON.parse(built.parts.get(built.index.split.areas.notes!)!);
    const content = area.notes[0].tabs[0].content;
    if (ref) {
      expect(content.$doc).toMatch(/^d-t-[0-9a-f]{14}-[0-9a-z]+\.json$/);
      expect(built.index.split.docs).toEqual([content.$doc]);
    } else expect(content).toBe(long(n));
  });

  it("names document parts of records without an id d-x- and cleans ids", async () => {
    const built = await buildSplit({ pages: [{ content: long(5000) }, { id: "a/b c", content: long(5000, "q") }] }, newSplitCache());
    const [a, b] = built.index.split.docs;
    expect([a!.startsWith("d-x-"), b!.startsWith("d-abc-")]).toEqual([true, true]);
  });

  it("puts unknown keys in the other area and lists every key in order", async () => {
    const built = await buildSplit({ schemaVersion: 19, tasks: [], mine: { a: 1 } }, newSplitCache());
    expect(built.index.split.keys).toEqual(["schemaVersion", "tasks", "mine"]);
    expect(Object.keys(built.index.split.areas)).toEqual(["other", "manage"]);
    expect(JSON.parse(built.parts.get(built.index.split.areas.other!)!)).toEqual({ schemaVersion: 19, mine: { a: 1 } });
    expect(built.index.schemaVersion).toBe(20);
  });

  it("does not serialise an area whose values are the same objects again", async () => {
    const cache = newSplitCache();
    const tasks = [{ id: "t" }];
    await buildSplit({ tasks, settings: { a: 1 } }, cache);
    const spy = vi.spyOn(JSON, "stringify");
    await buildSplit({ tasks, settings: { a: 2 } }, cache);
    const written = spy.mock.calls.map((c) => c[0]);
    expect(written).toContainEqual({ a: 2 });
    expect(written).not.toContain("tasks");
  });

  // A large area, once whole and once after one record and one long text changed, cut in slices of no length.
  const area = (n: number) => ({
    schemaVersion: 19,
    tasks: Array.from({ length: n }, (_, i) => ({ id: `t${i}`, title: `Задача ${i} 😀`, log: [{ text: "съешь ещё" }] })),
    notes: [{ id: "n", tabs: [{ id: "c", content: long(100_000, "ж") }] }],
    settings: { a: 1 },
  });

  it("cuts in slices what one whole cut gives, and gives the page its turns meanwhile", async () => {
    const doc = area(5000);
    let turns = 0;
    let cutting = true;
    const tick = () => {
      turns += 1;
      if (cutting) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    const built = await buildSplit(doc, newSplitCache(), 0);
    cutting = false;
    const manage = JSON.stringify({ tasks: doc.tasks });
    expect(built.parts.get(built.index.split.areas.manage!)).toBe(manage);
    expect(built.index.split.areas.manage).toBe(partName("a-manage", manage));
    expect(built.index.split.docs).toEqual([partName("d-c", long(100_000, "ж"))]);
    expect(turns).toBeGreaterThan(0);
  });

  it("writes a replaced record anew and the rest from what it remembers", async () => {
    const cache = newSplitCache();
    const doc = area(300);
    await buildSplit(doc, cache, 0);
    const tasks = [...doc.tasks];
    tasks[7] = { ...tasks[7]!, title: "Правка" };
    const notes = [{ ...doc.notes[0]!, tabs: [{ id: "c", content: long(100_000, "ы") }] }];
    const next = { ...doc, tasks, notes };
    const again = await buildSplit(next, cache);
    const fresh = await buildSplit(next, newSplitCache());
    expect(again.index).toEqual(fresh.index);
    expect([...again.parts]).toEqual([...fresh.parts]);
  });
});

describe("saveSplit and loadSplit", () => {
  beforeEach(() => {
    writeSplit.mockReset().mockResolvedValue({ totalUs: 5 });
    readSplit.mockReset();
  });

  const doc = () => ({ schemaVersion: 19, tasks: [{ id: "t", tabs: [{ id: "x", content: long(5000) }] }], settings: { s: 1 } });

  it("sends the parts only the first time, the index every time", async () => {
    const cache = newSplitCache();
    const d = doc();
    const first = await saveSplit(d, cache);
    const second = await saveSplit(d, cache);
    expect([first.written, second.written, first.parts]).toEqual([4, 0, 4]);
    expect(writeSplit).toHaveBeenCalledTimes(2);
    expect(writeSplit.mock.calls[1]![0]).toBe(first.index);
    expect(writeSplit.mock.calls[1]![1]).toEqual({});
    expect(writeSplit.mock.calls[1]![2]).toHaveLength(4);
  });

  it("retries once with the parts the native side says it lacks", async () => {
    const cache = newSplitCache();
    await saveSplit(doc(), cache);
    const names = writeSplit.mock.calls[0]![2] as string[];
    writeSplit.mockRejectedValueOnce(`missing:${names[1]}, unknown.json`);
    const res = await saveSplit(doc(), cache); // new objects: same names, nothing fresh
    expect(res.written).toBe(1);
    expect(Object.keys(writeSplit.mock.calls[2]![1] as object)).toEqual([names[1]]);
    const { lastSplitStat: stat } = await import("./split");
    expect(stat?.retried).toContain("missing:");
  });

  it("passes other failures and a failed retry on", async () => {
    writeSplit.mockRejectedValueOnce("disk full");
    await expect(saveSplit(doc(), newSplitCache())).rejects.toBe("disk full");
    writeSplit.mockRejectedValueOnce("missing:a").mockRejectedValueOnce("missing:b");
    await expect(saveSplit(doc(), newSplitCache())).rejects.toBe("missing:b");
  });

  it("round-trips a document and then sends nothing but the index", async () => {
    const d = { ...doc(), pages: [{ id: "p", content: long(4096, "p") }], mine: 1 };
    const built = await buildSplit(d, newSplitCache());
    readSplit.mockImplementation(async (names: string[]) => Object.fromEntries(names.map((n) => [n, built.parts.get(n)])));
    const cache = newSplitCache();
    const loaded = await loadSplit(JSON.parse(JSON.stringify(built.index)), cache);
    expect(loaded).toMatchObject({ split: true, newer: false });
    expect(loaded.doc).toEqual(d);
    expect(Object.keys(loaded.doc as object)).toEqual(Object.keys(d));
    expect((await saveSplit(loaded.doc as Record<string, unknown>, cache)).written).toBe(0);
  });

  it.each<[string, unknown, Partial<{ split: boolean; newer: boolean }>]>([
    ["a whole document", { schemaVersion: 19 }, { split: false, newer: false }],
    ["an index of a newer split version", { split: { kind: "qn-split", v: 2, keys: [], areas: {}, docs: [] } }, { split: true, newer: true }],
  ])("loads %s", async (_, value, out) => {
    readSplit.mockResolvedValue({});
    expect(await loadSplit(value, newSplitCache())).toMatchObject(out);
  });

  it("fails with missing:name when a referenced part is not returned", async () => {
    const built = await buildSplit(doc(), newSplitCache());
    const docName = built.index.split.docs[0]!;
    readSplit.mockImplementation(async (names: string[]) =>
      Object.fromEntries(names.filter((n) => n !== docName).map((n) => [n, built.parts.get(n)])),
    );
    await expect(loadSplit(built.index, newSplitCache())).rejects.toThrow(`missing:${docName}`);
  });
});
