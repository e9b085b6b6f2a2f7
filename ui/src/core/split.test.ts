import { beforeEach, describe, expect, it, vi } from "vitest";
import { splitDisk } from "../testing/splitDisk";

const writeSplit = vi.fn();
const readSplit = vi.fn();
vi.mock("./native/storage", () => ({ storageApi: { writeSplit: (...a: unknown[]) => writeSplit(...a), readSplit: (...a: unknown[]) => readSplit(...a) } }));

const { buildSplit, cleanId, cyrb53, keepLoaded, loadSplit, newSplitCache, partName, saveSplit } = await import("./split");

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
    const area = JSON.parse(built.text(built.index.split.areas.notes!)!);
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
    expect(JSON.parse(built.text(built.index.split.areas.other!)!)).toEqual({ schemaVersion: 19, mine: { a: 1 } });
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
    expect(built.text(built.index.split.areas.manage!)).toBe(manage);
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
    expect(again.names.map((n) => [n, again.text(n)])).toEqual(fresh.names.map((n) => [n, fresh.text(n)]));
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
    readSplit.mockImplementation(async (names: string[]) => Object.fromEntries(names.map((n) => [n, built.text(n)])));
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
      Object.fromEntries(names.filter((n) => n !== docName).map((n) => [n, built.text(n)])),
    );
    await expect(loadSplit(built.index, newSplitCache())).rejects.toThrow(`missing:${docName}`);
  });
});

describe("an edited area goes as edits of the stored part", () => {
  const disk = splitDisk();
  beforeEach(() => {
    disk.files.clear();
    writeSplit.mockReset().mockImplementation(disk.write);
    readSplit.mockReset().mockImplementation(disk.read);
  });

  const base = () => ({
    schemaVersion: 19,
    tasks: Array.from({ length: 400 }, (_, i) => ({ id: `t${i}`, title: `Задача ${i} 😀`, log: [{ text: "съешь ещё этих булок" }] })),
    notes: [{ id: "n", tabs: [{ id: "c", content: long(5000, "ж") }] }],
    settings: { a: 1 },
  });
  type Doc = ReturnType<typeof base>;
  const task = (i: number) => ({ id: `new${i}`, title: `Новая ${i}` });
  const withTasks = (d: Doc, edit: (tasks: Record<string, unknown>[]) => void): Doc => {
    const tasks: Record<string, unknown>[] = [...d.tasks];
    edit(tasks);
    return { ...d, tasks } as Doc;
  };
  // What the store holds must be, part for part, what a first save of the edited document writes.
  const wholeSave = async (d: Doc) => {
    const built = await buildSplit(d, newSplitCache());
    return new Map(built.names.map((n) => [n, built.text(n)!]));
  };
  const sentOf = (call: number) => {
    const [, parts, , patches = []] = writeSplit.mock.calls[call]! as [string, Record<string, string>, string[], { name: string }[]?];
    return { parts, patched: patches.map((p) => p.name) };
  };

  it.each<[string, (d: Doc) => Doc]>([
    ["one record replaced", (d) => withTasks(d, (t) => (t[7] = { ...t[7], title: "Правка 😀" }))],
    ["the first and the last replaced", (d) => withTasks(d, (t) => ((t[0] = { id: "t0" }), (t[399] = { id: "t399", done: true })))],
    ["one inserted at the head", (d) => withTasks(d, (t) => t.unshift(task(1)))],
    ["one removed in the middle", (d) => withTasks(d, (t) => t.splice(200, 1))],
    ["removed, moved and inserted", (d) => withTasks(d, (t) => { const [m] = t.splice(10, 1); t.splice(300, 1, m!, task(2)); t.push(task(3)); })],
    ["every task dropped", (d) => ({ ...d, tasks: [] })],
    ["a key of the area added", (d) => ({ ...d, projects: [{ id: "p" }] })],
  ])("%s: the store ends as a whole save, the area sent as edits", async (_, edit) => {
    const cache = newSplitCache();
    const d = base();
    await saveSplit(d, cache);
    const next = edit(d);
    const res = await saveSplit(next, cache);
    expect(disk.files).toEqual(await wholeSave(next));
    const manage = (await buildSplit(next, newSplitCache())).index.split.areas.manage!;
    const { parts, patched } = sentOf(1);
    expect(patched).toEqual([manage]);
    expect(Object.keys(parts)).toEqual([manage]);
    expect(res.written).toBe(1);
    expect(parts[manage]!.length).toBeLessThan(JSON.stringify(d.tasks).length / 20);
  });

  it("an edit of one record sends that record, not its area", async () => {
    const cache = newSplitCache();
    const d = base();
    await saveSplit(d, cache);
    const next = withTasks(d, (t) => (t[7] = { ...t[7], title: "Правка" }));
    await saveSplit(next, cache);
    const { parts } = sentOf(1);
    expect(Object.values(parts)).toEqual([JSON.stringify(next.tasks[7])]);
    const { lastSplitStat: stat } = await import("./split");
    expect(stat).toMatchObject({ fresh: 1, patched: 1, freshBytes: JSON.stringify(next.tasks[7]).length });
  });

  it("after a failed write the next save sends again what the store lacks", async () => {
    const cache = newSplitCache();
    const d = base();
    await saveSplit(d, cache);
    const one = withTasks(d, (t) => (t[7] = { ...t[7], title: "Первая" }));
    writeSplit.mockRejectedValueOnce("disk full");
    await expect(saveSplit(one, cache)).rejects.toBe("disk full");
    const two = withTasks(one, (t) => (t[9] = { ...t[9], title: "Вторая" }));
    await saveSplit(two, cache);
    expect(disk.files).toEqual(await wholeSave(two));
    // Edits of the part that was stored, not of the one that failed.
    expect(sentOf(2).patched).toHaveLength(1);
  });

  it.each<[string, (names: string[]) => void]>([
    ["the stored part is gone", (names) => disk.files.delete(names.find((n) => n.startsWith("a-manage"))!)],
    ["the stored part holds another text", (names) => disk.files.set(names.find((n) => n.startsWith("a-manage"))!, '{"tasks":[]}')],
  ])("%s: the area is sent again whole", async (_, spoil) => {
    const cache = newSplitCache();
    const d = base();
    await saveSplit(d, cache);
    spoil(writeSplit.mock.calls[0]![2] as string[]);
    const next = withTasks(d, (t) => (t[7] = { ...t[7], title: "Правка" }));
    await saveSplit(next, cache);
    expect(writeSplit).toHaveBeenCalledTimes(3);
    expect(sentOf(2).patched).toEqual([]);
    expect(disk.files).toEqual(await wholeSave(next));
  });

  // A store written by one save, read back into a fresh cache as a page start does.
  const loadedStore = async () => {
    await saveSplit(base(), newSplitCache());
    const cache = newSplitCache();
    const read = await loadSplit(JSON.parse(writeSplit.mock.calls[0]![0] as string), cache);
    return { cache, loaded: read.doc as Doc, texts: read.texts };
  };

  it("the first edit after a load sends that record's edit, not its area", async () => {
    const { cache, loaded, texts } = await loadedStore();
    const view = vi.fn(() => loaded);
    keepLoaded(cache, view, texts);
    const one = withTasks(loaded, (t) => (t[1] = { ...t[1], title: "Правка после загрузки" }));
    await saveSplit(one, cache);
    const viewed = view.mock.calls.length;
    expect(sentOf(1)).toEqual({ parts: { [(await buildSplit(one, newSplitCache())).index.split.areas.manage!]: JSON.stringify(one.tasks[1]) }, patched: [expect.any(String)] });
    const two = withTasks(one, (t) => (t[2] = { id: "t2" }));
    await saveSplit(two, cache);
    expect(sentOf(2).patched).toHaveLength(1);
    expect(disk.files).toEqual(await wholeSave(two));
    // Once saved, the loaded document is neither rebuilt nor held.
    expect(view).toHaveBeenCalledTimes(viewed);
    expect(cache.loaded).toBeNull();
  });

  it.each<[string, ((d: Doc) => Doc) | null]>([
    ["no loaded document handed over", null],
    ["a record that reads back otherwise", (d) => withTasks(d, (t) => (t[3] = { ...t[3], done: false }))],
    ["a text of the stored length that differs", (d) => withTasks(d, (t) => (t[3] = { ...t[3], title: "Задача 4 😀" }))],
  ])("%s: the area goes whole, in one write", async (_, asRead) => {
    const { cache, loaded } = await loadedStore();
    if (asRead) keepLoaded(cache, () => asRead(loaded));
    const next = withTasks(loaded, (t) => (t[1] = { id: "t1" }));
    await saveSplit(next, cache);
    expect(writeSplit).toHaveBeenCalledTimes(2);
    expect(sentOf(1).patched).toEqual([]);
    expect(disk.files).toEqual(await wholeSave(next));
  });

  it("names the long texts after a load as a fresh cut does", async () => {
    const text = long(5000, "д");
    const d = { ...base(), pages: [{ id: "a", content: text }, { id: "a-b", content: text }, { id: "c", content: long(5000, "к") }] };
    await saveSplit(d, newSplitCache());
    const cache = newSplitCache();
    const read = await loadSplit(JSON.parse(writeSplit.mock.calls[0]![0] as string), cache);
    const loaded = read.doc as typeof d;
    keepLoaded(cache, () => loaded, read.texts);
    const next = { ...loaded, pages: [loaded.pages[1]!, loaded.pages[0]!, { ...loaded.pages[2]!, content: long(5000, "л") }] };
    const { index } = await saveSplit(next, cache);
    expect(JSON.parse(index)).toEqual((await buildSplit(next, newSplitCache())).index);
    expect(disk.files).toEqual(await wholeSave(next as unknown as Doc));
  });

  it("a failed first save after a load keeps the loaded part as the base", async () => {
    const { cache, loaded } = await loadedStore();
    keepLoaded(cache, () => loaded);
    const one = withTasks(loaded, (t) => (t[1] = { id: "t1" }));
    writeSplit.mockRejectedValueOnce("disk full");
    await expect(saveSplit(one, cache)).rejects.toBe("disk full");
    const two = withTasks(one, (t) => (t[2] = { id: "t2" }));
    await saveSplit(two, cache);
    expect(sentOf(2).patched).toHaveLength(1);
    expect(Object.values(sentOf(2).parts)[0]!.length).toBeLessThan(100);
    expect(disk.files).toEqual(await wholeSave(two));
  });
});
