import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { archiveOldTasks, archiveRecord, filterAfterArchive, setProjectArchived } from "./archive";
import { asksForBackupFolder, BACKUP_DUE_MS, BACKUP_EVERY_MS, BACKUP_FIRST_MS, backupDue, createBackupClock } from "./externalBackup";

const DAY = 86_400_000;
const NOW = Date.parse("2026-06-01T12:00:00Z");
const docOf = (over: Partial<Record<string, unknown>> = {}) =>
  ({ tasks: [], projects: [], notes: [], archive: [], settings: {}, ...over }) as unknown as KestrixDocument;

describe("archive", () => {
  it("keeps a task finished 59 days ago and archives one finished 61 days ago", () => {
    const tasks: Rec[] = [
      { id: "keep", done: true, doneAt: new Date(NOW - 59 * DAY).toISOString() },
      { id: "old", title: "Монтаж", done: true, doneAt: new Date(NOW - 61 * DAY).toISOString(), spentMinutes: 30, log: [{ h: 1.5 }, { h: 0.25 }], estimate: "4" },
      { id: "open", done: false, doneAt: new Date(NOW - 90 * DAY).toISOString() },
    ];
    const out = archiveOldTasks(docOf({ tasks, archive: [{ id: "before" }] }), NOW);
    expect(out.count).toBe(1);
    expect(out.doc.tasks.map((x) => x.id)).toEqual(["keep", "open"]);
    expect(out.doc.archive).toEqual([
      { id: "before" },
      { id: "old", title: "Монтаж", projectId: null, doneAt: tasks[1]!.doneAt, spentMinutes: 30, logMinutes: 105, estimate: 4 },
    ]);
    expect(archiveOldTasks(out.doc, NOW).count).toBe(0);
  });

  it("a stored logMinutes wins over the log, and missing numbers read 0", () => {
    expect(archiveRecord({ id: "a", logMinutes: 12, log: [{ h: 3 }] })).toMatchObject({ logMinutes: 12, spentMinutes: 0, estimate: 0 });
  });

  it("archiving a direction archives its projects and clears a filter on one of them; restoring brings them all back", () => {
    const projects = [{ id: "d" }, { id: "p1", parentId: "d" }, { id: "p2", parentId: "d" }, { id: "x" }];
    const doc = docOf({ projects });
    const archived = setProjectArchived(doc, "d", true);
    expect(archived.projects.map((p) => p.archived === true)).toEqual([true, true, true, false]);
    expect([filterAfterArchive(doc, "d", "p2"), filterAfterArchive(doc, "d", "x"), filterAfterArchive(doc, "d", null)]).toEqual([null, "x", null]);
    expect(setProjectArchived(archived, "d", false).projects.map((p) => p.archived)).toEqual([false, false, false, undefined]);
  });
});

describe("external backup", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    [{}, false],
    [{ extBackupPath: "/b" }, true],
    [{ extBackupPath: "/b", extBackupAt: "garbage" }, true],
    [{ extBackupPath: "/b", extBackupAt: new Date(NOW - BACKUP_DUE_MS + 1000).toISOString() }, false],
    [{ extBackupPath: "/b", extBackupAt: new Date(NOW - BACKUP_DUE_MS).toISOString() }, true],
  ])("settings %j are due: %s", (settings, due) => expect(backupDue(docOf({ settings }), NOW)).toBe(due));

  it("'later' answers the question for good", () => {
    expect(asksForBackupFolder(docOf())).toBe(true);
    expect(asksForBackupFolder(docOf({ settings: { extBackupAsked: true } }))).toBe(false);
    expect(asksForBackupFolder(docOf({ settings: { extBackupPath: "/b" } }))).toBe(false);
  });

  it("writes 8 s after start, then every 2 hours; a failure keeps the old time for the next tick; a read-only document is skipped", async () => {
    vi.setSystemTime(NOW);
    let doc = docOf({ settings: { extBackupPath: "/backups" } });
    let readOnly = false;
    let fail = false;
    const writes: [string, number][] = [];
    const clock = createBackupClock({
      doc: () => doc,
      readOnly: () => readOnly,
      now: () => new Date(),
      write: async (path, json, keep) => {
        if (fail) throw new Error("read-only folder");
        writes.push([path, keep]);
        expect(JSON.parse(typeof json === "string" ? json : json.join(""))).toEqual(doc);
        return `qn-${writes.length}.json`;
      },
      saveAt: (at) => void (doc = docOf({ settings: { ...doc.settings, extBackupAt: at } })),
    });
    clock.start();
    await vi.advanceTimersByTimeAsync(BACKUP_FIRST_MS - 1);
    expect(writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes).toEqual([["/backups", 30]]);
    expect(doc.settings.extBackupAt).toBe(new Date(NOW + BACKUP_FIRST_MS).toISOString());
    await vi.advanceTimersByTimeAsync(BACKUP_EVERY_MS * 11);
    expect(writes).toHaveLength(1);
    fail = true;
    await vi.advanceTimersByTimeAsync(BACKUP_EVERY_MS);
    const kept = doc.settings.extBackupAt;
    expect(kept).toBe(new Date(NOW + BACKUP_FIRST_MS).toISOString());
    fail = false;
    readOnly = true;
    await vi.advanceTimersByTimeAsync(BACKUP_EVERY_MS);
    expect(writes).toHaveLength(1);
    readOnly = false;
    await vi.advanceTimersByTimeAsync(BACKUP_EVERY_MS);
    expect(writes).toHaveLength(2);
    clock.dispose();
    await vi.advanceTimersByTimeAsync(BACKUP_DUE_MS * 3);
    expect(writes).toHaveLength(2);
  });
});
