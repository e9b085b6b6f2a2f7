// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const native = vi.hoisted(() => ({
  read: vi.fn<() => Promise<string | null>>(),
  write: vi.fn<(json: string | readonly string[]) => Promise<void>>(),
  writeSplit: vi.fn(),
  readSplit: vi.fn(),
  snapshot: vi.fn(),
  listBackups: vi.fn(),
  localAt: vi.fn(),
  mirrorAt: vi.fn(),
  pull: vi.fn(),
}));

vi.mock("../native/storage", () => ({
  storageApi: {
    readKestrixJson: native.read,
    writeKestrixJson: native.write,
    // The text the stream makes, as the native side gets it.
    writeKestrixJsonStream: async (stream: AsyncIterable<readonly string[]>) => {
      const pieces: string[] = [];
      for await (const batch of stream) pieces.push(...batch);
      return native.write(pieces);
    },
    writeSplit: native.writeSplit,
    readSplit: native.readSplit,
    writeDailySnapshot: native.snapshot,
    listBackups: native.listBackups,
  },
  mirrorApi: { getLocalSavedAt: native.localAt, getMirrorSavedAt: native.mirrorAt, pull: native.pull },
  filesApi: { sweepTrash: async () => null, purgeDownloaderLeftovers: async () => null },
}));

const homes = vi.hoisted(() => ({ writeHome: vi.fn(), readHome: vi.fn() }));
vi.mock("../native/workFiles", () => ({ workFileApi: homes }));

const { createAppStore, setLoadMigration, UNDO_MAX } = await import("./appStore");
import type { RecordedUndo } from "./appStore";
const { defaultDocument } = await import("../model/defaults");
const { newSplitCache } = await import("../split");
const { splitDisk } = await import("../../testing/splitDisk");
type Doc = ReturnType<typeof defaultDocument>;

const withTasks = (...ids: string[]): Doc => ({ ...defaultDocument(), tasks: ids.map((id) => ({ id, title: id })) });
// The store hands the text over as its pieces.
const textOf = (json: string | readonly string[]): string => (typeof json === "string" ? json : json.join(""));
const written = () => native.write.mock.calls.map(([json]) => (JSON.parse(textOf(json)) as Doc).tasks.map((t) => t.id));

beforeEach(() => {
  vi.useFakeTimers();
  for (const fn of Object.values(native)) fn.mockReset();
  native.read.mockResolvedValue(null);
  native.write.mockResolvedValue(undefined);
  native.snapshot.mockResolvedValue(true);
  native.listBackups.mockResolvedValue([]);
});
afterEach(() => vi.useRealTimers());

async function loaded(text: string | null = null) {
  native.read.mockResolvedValueOnce(text);
  const store = createAppStore({ splitCache: newSplitCache() });
  await store.getState().load();
  return store;
}

describe("saving", () => {
  it("saves a burst of edits once, 700 ms after the last, with the last document", async () => {
    const store = await loaded();
    for (const id of ["a", "b", "c"]) {
      store.getState().persist(withTasks(id));
      await vi.advanceTimersByTimeAsync(300);
    }
    // Nothing is written yet, so nothing says it is.
    expect(store.getState().saveState).toBe("idle");
    await vi.advanceTimersByTimeAsync(399);
    expect(native.write).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(written()).toEqual([["c"]]);
    expect(store.getState().saveState).toBe("saved");
    await vi.advanceTimersByTimeAsync(1600);
    expect(store.getState().saveState).toBe("idle");
  });

  it("never overlaps writes, and a failed write does not stop the chain", async () => {
    const store = await loaded();
    const order: string[] = [];
    let release!: () => void;
    native.write
      .mockImplementationOnce(async () => {
        order.push("first:start");
        await new Promise<void>((r) => (release = r));
        order.push("first:end");
        throw new Error("disk full");
      })
      .mockImplementation(async () => {
        order.push("second");
      });
    store.getState().persist(withTasks("a"));
    await vi.advanceTimersByTimeAsync(700);
    store.getState().persist(withTasks("b"));
    const flushed = store.getState().flush();
    await vi.advanceTimersByTimeAsync(10);
    expect(order).toEqual(["first:start"]);
    release();
    await flushed;
    expect(order).toEqual(["first:start", "first:end", "second"]);
    expect(store.getState().saveState).toBe("saved");
  });

  it("turns read-only when a write is refused as newer", async () => {
    const store = await loaded();
    native.write.mockRejectedValueOnce("newer schema on disk");
    store.getState().persist(withTasks("a"));
    await vi.advanceTimersByTimeAsync(700);
    expect(store.getState()).toMatchObject({ saveState: "error", readOnly: true, readOnlyWhy: "newer" });
    store.getState().persist(withTasks("b"));
    await vi.advanceTimersByTimeAsync(2000);
    expect(native.write).toHaveBeenCalledTimes(1);
    expect(store.getState().data?.tasks[0]?.id).toBe("b");
  });

  it.each([
    ["alone", false, "idle"],
    ["while a normal save is pending", true, "saved"],
  ])("quickSave %s ends %s", async (_name, pending, expected) => {
    const store = await loaded();
    const seen = new Set<string>();
    if (pending) store.getState().persist(withTasks("a"));
    store.subscribe((s) => seen.add(s.saveState));
    const doc = store.getState().quickSave((d) => ({ ...d, tasks: [{ id: "q" }] }));
    expect(doc?.tasks).toEqual([{ id: "q" }]);
    await vi.advanceTimersByTimeAsync(700);
    expect(written()).toEqual([["q"]]);
    expect(store.getState().saveState).toBe(expected);
    if (!pending) expect(seen.has("saving")).toBe(false);
  });

  it("says «saving» only while the write runs, «saved» after it, then nothing", async () => {
    const store = await loaded();
    let release!: () => void;
    native.write.mockImplementationOnce(() => new Promise<void>((r) => (release = r)));
    const seen: string[] = [store.getState().saveState];
    store.subscribe((s) => {
      if (seen.at(-1) !== s.saveState) seen.push(s.saveState);
    });
    store.getState().persist(withTasks("a"));
    await vi.advanceTimersByTimeAsync(699);
    expect(store.getState().saveState).toBe("idle");
    await vi.advanceTimersByTimeAsync(1);
    expect(store.getState().saveState).toBe("saving");
    // A minute with nothing typed while the write runs still says so; once it ends, the word goes.
    await vi.advanceTimersByTimeAsync(60_000);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().saveState).toBe("saved");
    await vi.advanceTimersByTimeAsync(1600);
    expect(seen).toEqual(["idle", "saving", "saved", "idle"]);
  });

  it("writes edits that never pause for the debounce within five seconds of the first, and the word ends", async () => {
    const store = await loaded();
    for (let i = 0; i < 20; i += 1) {
      store.getState().persist(withTasks(`e${i}`));
      await vi.advanceTimersByTimeAsync(300);
    }
    expect(written().length).toBeGreaterThanOrEqual(1);
    expect(written()[0]).toEqual(["e16"]);
    await vi.advanceTimersByTimeAsync(700 + 1600);
    expect(written().at(-1)).toEqual(["e19"]);
    expect(store.getState().saveState).toBe("idle");
  });

  it("ends «saved» after a flush and goes back to nothing", async () => {
    const store = await loaded();
    store.getState().persist(withTasks("a"));
    await store.getState().flush();
    expect(store.getState().saveState).toBe("saved");
    await vi.advanceTimersByTimeAsync(1600);
    expect(store.getState().saveState).toBe("idle");
    expect(written()).toEqual([["a"]]);
  });

  it("fails a save whose document cannot be serialised, writes nothing, and saves the next edit", async () => {
    const store = await loaded();
    store.getState().persist({ ...withTasks("a"), tasks: [{ id: "a", title: "a" }, { id: "b", size: 1n }] } as unknown as Doc);
    await expect(store.getState().flush()).rejects.toThrow(/BigInt/);
    expect(store.getState().saveState).toBe("error");
    expect(native.write).not.toHaveBeenCalled();
    store.getState().persist(withTasks("c"));
    await vi.advanceTimersByTimeAsync(700);
    expect(written()).toEqual([["c"]]);
  });

  it("settles once a save still waiting for its debounce is written", async () => {
    const store = await loaded();
    store.getState().persist(withTasks("a"));
    let done = false;
    void store.settled().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(600);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    expect(done).toBe(true);
    expect(written()).toEqual([["a"]]);
  });

  it("keeps edits in memory but writes nothing while read-only", async () => {
    const store = await loaded();
    store.getState().setReadOnly(true);
    store.getState().persist(withTasks("a"));
    await store.getState().flush();
    await vi.advanceTimersByTimeAsync(2000);
    expect(store.getState()).toMatchObject({ saveState: "idle", data: { tasks: [{ id: "a" }] } });
    expect(native.write).not.toHaveBeenCalled();
  });
});

describe("loading", () => {
  const split = JSON.stringify({
    schemaVersion: 20,
    split: { kind: "qn-split", v: 1, keys: ["tasks"], areas: { manage: "a-manage-x.json" }, docs: [] },
  });

  it.each([
    ["the file cannot be read", () => native.read.mockRejectedValueOnce("kestrix.json не читается: denied"), "unreadable", /denied/],
    ["the text is not JSON", () => native.read.mockResolvedValueOnce("{ broken"), "corrupt", /не читаемый JSON/],
    [
      "the file is not UTF-8 text",
      () => native.read.mockRejectedValueOnce("kestrix.json повреждён: содержимое не является текстом UTF-8"),
      "not_text",
      /^в файле есть байты, которые не складываются в текст UTF-8/,
    ],
    [
      "a split part is missing",
      () => {
        native.read.mockResolvedValueOnce(split);
        native.readSplit.mockResolvedValueOnce({});
      },
      "unreadable",
      /^missing:a-manage-x\.json$/,
    ],
  ])("sets loadError when %s and then never writes", async (_name, arrange, kind, why) => {
    arrange();
    const store = createAppStore({ splitCache: newSplitCache() });
    await store.getState().load();
    const { loadError } = store.getState();
    expect(loadError?.kind).toBe(kind);
    expect(loadError?.why).toMatch(why);
    store.getState().persist(withTasks("a"));
    expect(store.getState().quickSave(withTasks("b"))).toBeNull();
    await store.getState().flush();
    await vi.advanceTimersByTimeAsync(2000);
    expect(store.getState().data).toBeNull();
    expect(native.write).not.toHaveBeenCalled();
  });

  it("clears loadError on the next good load", async () => {
    native.read.mockResolvedValueOnce("{ broken");
    const store = createAppStore({ splitCache: newSplitCache() });
    await store.getState().load();
    native.read.mockResolvedValueOnce(JSON.stringify(withTasks("a")));
    await store.getState().load();
    expect(store.getState()).toMatchObject({ loadError: null, data: { tasks: [{ id: "a" }] } });
  });

  it("starts without a file on the default document and takes no snapshot", async () => {
    const store = await loaded(null);
    expect(store.getState()).toMatchObject({ loadError: null, readOnly: false });
    expect(store.getState().data?.tasks).toEqual([]);
    expect(native.snapshot).not.toHaveBeenCalled();
  });

  it("takes the daily snapshot of a document with tasks and lists the backups", async () => {
    native.listBackups.mockResolvedValueOnce([{ filename: "2026-01-02.json", date: "2026-01-02", tasks: 1 }]);
    const store = await loaded(JSON.stringify(withTasks("a")));
    await vi.advanceTimersByTimeAsync(0);
    expect(JSON.parse(textOf(native.snapshot.mock.calls[0]![0] as string[])).tasks[0].id).toBe("a");
    expect(store.getState().backups).toHaveLength(1);
  });

  it("opens a newer document read-only, without a snapshot", async () => {
    const store = await loaded(JSON.stringify({ ...withTasks("a"), schemaVersion: 99 }));
    expect(store.getState()).toMatchObject({ readOnly: true, readOnlyWhy: "newer" });
    expect(native.snapshot).not.toHaveBeenCalled();
  });

  it("saves at once when the text held an embedded picture", async () => {
    const doc = { ...withTasks("a"), media: [{ id: "m", url: "data:image/png;base64,AAAA" }] };
    const store = await loaded(JSON.stringify(doc));
    expect(native.write).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(700);
    expect(native.write).toHaveBeenCalledTimes(1);
    expect(store.getState().saveState).toBe("saved");
  });

  it.each([
    ["later than ours", "2026-01-02T00:00:00+00:00", "2026-01-03T00:00:00+00:00", ["m"]],
    ["with no local stamp", null, "2026-01-03T00:00:00+00:00", ["m"]],
    ["earlier than ours", "2026-01-04T00:00:00+00:00", "2026-01-03T00:00:00+00:00", ["l"]],
    ["without a stamp", "2026-01-04T00:00:00+00:00", null, ["l"]],
  ])("takes the mirror copy only when it is %s", async (_name, local, mirror, ids) => {
    const settings = { ...defaultDocument().settings, syncEnabled: true, syncFolderPath: "/mirror" };
    native.read
      .mockResolvedValueOnce(JSON.stringify({ ...withTasks("l"), settings }))
      .mockResolvedValueOnce(JSON.stringify({ ...withTasks("m"), settings }));
    native.localAt.mockResolvedValue(local);
    native.mirrorAt.mockResolvedValue(mirror);
    native.pull.mockResolvedValue(undefined);
    const store = createAppStore({ splitCache: newSplitCache() });
    await store.getState().load();
    expect(store.getState().data?.tasks.map((t) => t.id)).toEqual(ids);
  });

  it("saves a split document it loaded as edits of the parts it read, from the first save on", async () => {
    const disk = splitDisk();
    native.writeSplit.mockImplementation(disk.write);
    native.readSplit.mockImplementation(disk.read);
    const settings = { ...defaultDocument().settings, features: { gpuEngine: { enabled: true, split: true } } };
    const doc = { ...defaultDocument(), settings, tasks: Array.from({ length: 300 }, (_, i) => ({ id: `t${i}`, title: `Задача ${i}` })) };
    const first = await loaded(JSON.stringify(doc));
    await first.getState().flush();
    native.read.mockResolvedValueOnce(native.writeSplit.mock.calls.at(-1)![0] as string);
    const second = createAppStore({ splitCache: newSplitCache() });
    await second.getState().load();
    const data = second.getState().data!;
    const tasks = [...data.tasks];
    tasks[5] = { ...tasks[5]!, title: "Правка" };
    second.getState().persist({ ...data, tasks });
    await second.getState().flush();
    const [index, parts, , patches] = native.writeSplit.mock.calls.at(-1)! as [string, Record<string, string>, string[], { name: string }[]];
    const manage = (JSON.parse(index) as { split: { areas: Record<string, string> } }).split.areas.manage!;
    expect(patches.map((p) => p.name)).toContain(manage);
    expect(parts[manage]).toBe(JSON.stringify(tasks[5]));
    expect(JSON.parse(disk.files.get(manage)!).tasks[5].title).toBe("Правка");
  });

  it("shares one running load between callers", async () => {
    const store = createAppStore({ splitCache: newSplitCache() });
    const a = store.getState().load();
    const b = store.getState().load();
    expect(a).toBe(b);
    await a;
    expect(native.read).toHaveBeenCalledTimes(1);
  });
});

describe("undo", () => {
  it("keeps the newest entries and drops empty ones", async () => {
    const store = await loaded();
    for (let i = 0; i <= UNDO_MAX; i++) store.getState().pushUndo(`edit ${i}`, withTasks(String(i)));
    store.getState().pushUndo("nothing", null);
    store.getState().pushCreated("nothing", []);
    expect(store.undoList()).toHaveLength(UNDO_MAX);
    expect(store.undoList()[0]?.label).toBe("edit 1");
    expect(store.getState().popUndo()?.label).toBe(`edit ${UNDO_MAX}`);
  });

  it("removes created tasks and notes with their deps and pages", async () => {
    const store = await loaded();
    const doc: Doc = {
      ...defaultDocument(),
      tasks: [{ id: "t1" }, { id: "t2", deps: ["t1", "n1", "x"] }],
      notes: [{ id: "n1" }],
      ghosts: [{ id: "g", deps: ["t1"] }],
      pages: [
        { id: "p1", title: "", content: "", parentId: null, ownerKind: "task", ownerId: "t1", createdAt: null, updatedAt: null },
        { id: "p2", title: "", content: "", parentId: null, ownerKind: "task", ownerId: "t2", createdAt: null, updatedAt: null },
      ],
    };
    const out = store.getState().removeCreated(doc, ["t1", "n1"]);
    expect(out.tasks).toEqual([{ id: "t2", deps: ["x"] }]);
    expect(out.notes).toEqual([]);
    expect(out.ghosts).toEqual([{ id: "g", deps: [] }]);
    expect(out.pages.map((p) => p.id)).toEqual(["p2"]);
  });

  it("puts a page's recorded text back and leaves a page removed since alone", async () => {
    const store = await loaded();
    const page = { id: "p1", title: "План", content: "старое", parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null };
    const other = { ...page, id: "p2", content: "чужое" };
    store.getState().pushPageBefore("rewrite", page);
    const entry = store.getState().popUndo();
    expect(entry).toEqual({ label: "rewrite", page: { id: "p1", content: "старое" } });
    const now: Doc = { ...defaultDocument(), pages: [{ ...page, content: "новое", title: "План 2" }, other] };
    const back = store.getState().applyRecorded(now, entry as RecordedUndo);
    expect(back.pages).toEqual([{ ...page, title: "План 2" }, other]);
    const gone: Doc = { ...defaultDocument(), pages: [other] };
    expect(store.getState().applyRecorded(gone, entry as RecordedUndo)).toBe(gone);
  });
});

describe("the load migration", () => {
  afterEach(() => setLoadMigration(null));

  it("saves a document the migration changed, and keeps it as read when the migration fails", async () => {
    setLoadMigration(async (doc) => ({ data: { ...doc, tasks: [{ id: "m", title: "m" }] }, changed: true }));
    const store = await loaded(JSON.stringify(withTasks("a")));
    expect(store.getState().data?.tasks.map((x) => x.id)).toEqual(["m"]);
    await vi.advanceTimersByTimeAsync(800);
    expect(written()).toEqual([["m"]]);

    native.write.mockClear();
    setLoadMigration(() => Promise.reject(new Error("copy failed")));
    const again = await loaded(JSON.stringify(withTasks("a")));
    expect(again.getState().data?.tasks.map((x) => x.id)).toEqual(["a"]);
    await vi.advanceTimersByTimeAsync(800);
    expect(written()).toEqual([]);
  });

  it("leaves a read-only document alone", async () => {
    const migrate = vi.fn(async (doc: Doc) => ({ data: doc, changed: true }));
    setLoadMigration(migrate);
    native.read.mockResolvedValueOnce(JSON.stringify(withTasks("a")));
    const store = createAppStore({ splitCache: newSplitCache() });
    store.getState().setReadOnly(true);
    await store.getState().load();
    expect(migrate).not.toHaveBeenCalled();
  });
});

describe("the calendar sync", () => {
  const calendar = () => ({
    isConnected: vi.fn(async () => true),
    listEvents: vi.fn(async () => [
      { id: "ev", summary: "Созвон", updated: "u1", start: { date: "2026-03-21" }, end: { date: "2026-03-22" } },
    ]),
    updateEvent: vi.fn(async () => ({ id: "ev" })),
    deleteEvent: vi.fn(async () => null),
  });
  const stored = (mode: string) =>
    JSON.stringify({ ...defaultDocument(), settings: { ...defaultDocument().settings, gcalClientId: "cid", gcalSyncMode: mode } });

  it.each([
    { mode: "both", lists: true },
    { mode: "meetings", lists: true },
    { mode: "manual", lists: false },
    { mode: "outbound", lists: false },
  ])("runs after a load in the $mode mode: $lists", async ({ mode, lists }) => {
    const gcal = calendar();
    native.read.mockResolvedValueOnce(stored(mode));
    const store = createAppStore({ splitCache: newSplitCache(), gcal });
    await store.getState().load();
    await vi.advanceTimersByTimeAsync(0);
    expect(gcal.listEvents.mock.calls.length > 0).toBe(lists);
  });

  it("pushes after a save that persist started, not after a quick save", async () => {
    const gcal = calendar();
    native.read.mockResolvedValueOnce(stored("both"));
    const store = createAppStore({ splitCache: newSplitCache(), gcal });
    await store.getState().load();
    await vi.advanceTimersByTimeAsync(1000);
    const imported = store.getState().data!.tasks[0]!;
    expect(imported).toMatchObject({ title: "Созвон", gcalEventId: "ev" });
    expect(gcal.updateEvent).not.toHaveBeenCalled();

    store.getState().quickSave((doc) => ({ ...doc, tasks: [{ ...imported, title: "quick" }] }));
    await vi.advanceTimersByTimeAsync(1000);
    expect(gcal.updateEvent).not.toHaveBeenCalled();

    store.getState().persist({ ...store.getState().data!, tasks: [{ ...imported, title: "Новое" }] });
    await vi.advanceTimersByTimeAsync(3000);
    expect(gcal.updateEvent).toHaveBeenCalledTimes(1);
    expect(gcal.updateEvent).toHaveBeenCalledWith("cid", "ev", "Новое", "2026-03-21", "2026-03-22", true);
  });
});

describe("task work files", () => {
  const unit = (id: string) => ({ id, name: id, root: `/w/${id}`, file: `/w/${id}/${id}.qnd`, tabs: [{ id: `c-${id}`, type: "canvas", name: "Холст 1", content: "" }] });
  const page = (ownerId: string) => ({ id: `p-${ownerId}`, title: "", content: "", parentId: null, ownerKind: "unit" as const, ownerId, createdAt: null, updatedAt: null });

  it("writes the homes first; kestrix.json keeps them asleep, and inline a unit whose file was not written", async () => {
    const order: string[] = [];
    homes.writeHome.mockImplementation(async (_root: string, file: string) => {
      order.push(file);
      if (file.includes("/B/")) throw new Error("Permission denied (os error 13)");
      return file;
    });
    native.write.mockImplementation(async () => void order.push("kestrix.json"));
    const store = await loaded();
    store.getState().persist({ ...defaultDocument(), units: [unit("A"), unit("B")], pages: [page("A"), page("B")] });
    await vi.advanceTimersByTimeAsync(700);
    expect(order).toEqual(["/w/A/A.qnd", "/w/B/B.qnd", "kestrix.json"]);
    const stored = JSON.parse(textOf(native.write.mock.calls[0]![0])) as Doc;
    expect(stored.units.map((u) => [u.id, u.asleep === true, (u.tabs as unknown[]).length])).toEqual([["A", true, 0], ["B", false, 1]]);
    expect(stored.pages.map((p) => p.id)).toEqual(["p-B"]);
    expect(store.getState().data!.units[0]!.tabs).toHaveLength(1);
  });
});
