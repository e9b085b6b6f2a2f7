import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../model/defaults";
import type { KestrixDocument, Rec } from "../model/types";
import type { GcalEvent } from "../native/gcal";
import {
  createGcalSync,
  eventTimeToTask,
  mergeInbound,
  pushSignature,
  statusOf,
  taskTimeToEvent,
  type GcalSyncDeps,
} from "./gcalSync";
import { restoreTimeZone } from "../../testing/timeZone";

const NOW = new Date("2026-03-20T10:00:00Z");

// The command layer and the store, in memory.
function harness(settings: Rec, tasks: Rec[] = []) {
  const api = {
    isConnected: vi.fn(async () => true),
    listEvents: vi.fn(async (): Promise<GcalEvent[]> => []),
    updateEvent: vi.fn(async () => ({}) as GcalEvent),
    deleteEvent: vi.fn(async () => null),
  };
  let data: KestrixDocument | null = { ...defaultDocument(), tasks } as KestrixDocument;
  data = { ...data, settings: { ...data.settings, gcalClientId: "cid", ...settings } } as KestrixDocument;
  let pending: GcalEvent[] = [];
  const persisted: KestrixDocument[] = [];
  const quick: KestrixDocument[] = [];
  const created: [string, readonly string[]][] = [];
  const deps: GcalSyncDeps = {
    api,
    data: () => data,
    persist: (doc) => {
      data = doc;
      persisted.push(doc);
    },
    quickSave: (next) => {
      data = next(data!);
      quick.push(data);
    },
    pending: () => pending,
    setPending: (events) => {
      pending = events;
    },
    pushCreated: (label, ids) => created.push([label, ids]),
    now: () => NOW,
  };
  return {
    api,
    sync: createGcalSync(deps),
    doc: () => data!,
    tasks: () => data!.tasks as Rec[],
    settings: () => data!.settings as Rec,
    pending: () => pending,
    persisted,
    quick,
    created,
  };
}

const event = (id: string, extra: Partial<GcalEvent> = {}): GcalEvent => ({
  id,
  summary: `E ${id}`,
  status: "confirmed",
  updated: "2026-03-01T00:00:00Z",
  start: { dateTime: "2026-03-21T09:00:00Z" },
  end: { dateTime: "2026-03-21T10:00:00Z" },
  ...extra,
});

let savedTz: string | undefined;
beforeEach(() => {
  savedTz = process.env.TZ;
  process.env.TZ = "UTC";
});
afterEach(() => {
  restoreTimeZone(savedTz);
});

describe("inbound sync", () => {
  it("imports only meetings in the meetings mode", async () => {
    const h = harness({ gcalSyncMode: "meetings" });
    h.api.listEvents.mockResolvedValue([
      event("solo", { attendees: [{ email: "me@x" }] }),
      event("call", { conferenceData: { entryPoints: [] } }),
      event("meet", { hangoutLink: "https://meet.google.com/x" }),
      event("pair", { attendees: [{ email: "a" }, { email: "b" }] }),
      event("gone", { status: "cancelled", hangoutLink: "h" }),
    ]);
    expect(await h.sync.syncFromGoogle()).toEqual({ imported: 3, updated: 0, unlinked: 0 });
    expect(h.tasks().map((t) => t.gcalEventId)).toEqual(["call", "meet", "pair"]);
    expect(h.tasks()[0]).toMatchObject({ gcalImported: true, meeting: true, date: "2026-03-21", startMin: 540, endMin: 600 });
    expect(h.settings().gcalLastSync).toBe(NOW.toISOString());
    expect(h.settings().gcalStatus).toEqual({ at: NOW.toISOString(), ok: true, kind: "ok", why: "" });
    const [, , to] = h.api.listEvents.mock.calls[0] as unknown as [string, string, string];
    expect(h.api.listEvents).toHaveBeenCalledWith("cid", "2026-03-13T10:00:00.000Z", to);
    expect(to).toBe("2026-05-19T10:00:00.000Z");
  });

  it("merges in the both mode: updates changed events, unlinks deleted ones inside the window", async () => {
    const linked = (id: string, date: string, extra: Rec = {}): Rec => ({
      id: `t-${id}`,
      title: `T ${id}`,
      date,
      gcalEventId: id,
      gcalImported: true,
      gcalUpdatedAt: "2026-03-01T00:00:00Z",
      ...extra,
    });
    const h = harness({ gcalSyncMode: "both" }, [
      linked("same", "2026-03-21"),
      linked("moved", "2026-03-21"),
      linked("deleted", "2026-03-13"),
      linked("old", "2026-03-12"),
      linked("mine", "2026-03-22", { gcalImported: false }),
      { id: "plain", title: "plain" },
    ]);
    h.api.listEvents.mockResolvedValue([
      event("same"),
      event("moved", { summary: "", updated: "2026-03-19T00:00:00Z", start: { date: "2026-03-25" }, end: { date: "2026-03-26" } }),
      { ...event("new"), summary: 5 } as unknown as GcalEvent,
    ]);
    expect(await h.sync.syncFromGoogle()).toEqual({ imported: 1, updated: 1, unlinked: 1 });
    const byId = new Map(h.tasks().map((t) => [t.id, t]));
    expect(byId.get("t-same")).toEqual(linked("same", "2026-03-21"));
    expect(byId.get("t-moved")).toMatchObject({
      title: "T moved",
      date: "2026-03-25",
      startMin: null,
      gcalUpdatedAt: "2026-03-19T00:00:00Z",
    });
    expect(byId.get("t-deleted")).toMatchObject({ gcalEventId: null, gcalUpdatedAt: null });
    expect(byId.get("t-old")!.gcalEventId).toBe("old");
    expect(byId.get("t-mine")!.gcalEventId).toBe("mine");
    const imported = h.tasks().at(-1)!;
    expect(imported).toMatchObject({ title: "(без названия)", estimate: 1, done: false, gcalEventId: "new" });
    expect(imported.gcalPushHash).toBe(pushSignature(imported));
    expect(h.persisted).toHaveLength(1);
  });

  it.each([
    { error: "[reauth] Token has been expired or revoked.", kind: "reauth", why: "Token has been expired or revoked." },
    { error: "[reauth] x", kind: "reauth", why: "x" },
    { error: "Не удалось получить события Google Calendar: timeout", kind: "net", why: "Не удалось получить события Google Calendar: timeout" },
  ])("a failure '$error' is status $kind", async ({ error, kind, why }) => {
    const h = harness({ gcalSyncMode: "inbound" });
    h.api.listEvents.mockRejectedValue(error);
    expect(await h.sync.syncFromGoogle()).toBeNull();
    expect(h.settings().gcalStatus).toEqual({ at: NOW.toISOString(), ok: false, kind, why });
    expect(h.quick).toHaveLength(1);
    expect(h.persisted).toHaveLength(0);
  });

  it("counts a lost connection and does nothing without a client id or in the outbound mode", async () => {
    const off = harness({ gcalSyncMode: "inbound" });
    off.api.isConnected.mockResolvedValue(false);
    expect(await off.sync.syncFromGoogle()).toBeNull();
    expect(off.settings().gcalStatus).toMatchObject({ kind: "net", why: "Google Calendar не подключён." });
    expect(off.api.listEvents).not.toHaveBeenCalled();

    const noId = harness({ gcalSyncMode: "inbound", gcalClientId: null });
    expect(await noId.sync.syncFromGoogle()).toBeNull();
    expect(noId.api.isConnected).not.toHaveBeenCalled();

    const out = harness({ gcalSyncMode: "outbound" });
    out.api.listEvents.mockResolvedValue([event("a")]);
    expect(await out.sync.syncFromGoogle()).toBeNull();
    expect(out.tasks()).toHaveLength(0);
  });

  it("offers pending events in the manual mode and imports one with its undo entry", async () => {
    const h = harness({}, [{ id: "t", title: "t", gcalEventId: "linked" }]);
    h.api.listEvents.mockResolvedValue([event("linked"), event("free"), event("x", { status: "cancelled" })]);
    expect(await h.sync.syncFromGoogle()).toEqual({ imported: 0, updated: 0, unlinked: 0 });
    expect(h.pending().map((e) => e.id)).toEqual(["free"]);
    const id = h.sync.importPendingEvent("free");
    expect(h.tasks().at(-1)).toMatchObject({ id, gcalEventId: "free", gcalImported: true });
    expect(h.created).toEqual([["импорт события из календаря", [id]]]);
    expect(h.pending()).toEqual([]);
    expect(h.sync.importPendingEvent("free")).toBeNull();
  });
});

describe("outbound sync", () => {
  it("pushes a title change once with the new signature, never a colour change", async () => {
    const task: Rec = { id: "t", title: "A", date: "2026-03-21", startMin: 60, endMin: 120, color: "red", gcalEventId: "ev" };
    const h = harness({ gcalSyncMode: "both" }, [{ ...task, gcalPushHash: pushSignature(task) }]);
    h.sync.deleteGcalEventIfLinked({ id: "plain" });
    h.doc().tasks = [{ ...h.tasks()[0]!, color: "blue" }];
    await h.sync.syncToGoogle();
    expect(h.api.updateEvent).not.toHaveBeenCalled();

    h.doc().tasks = [{ ...h.tasks()[0]!, title: "B" }];
    await Promise.all([h.sync.syncToGoogle(), h.sync.syncToGoogle()]);
    expect(h.api.updateEvent).toHaveBeenCalledTimes(1);
    expect(h.api.updateEvent).toHaveBeenCalledWith("cid", "ev", "B", "2026-03-21T01:00:00.000Z", "2026-03-21T02:00:00.000Z", false);
    expect(h.tasks()[0]!.gcalPushHash).toBe(JSON.stringify(["B", "2026-03-21", 60, 120]));
    await h.sync.syncToGoogle();
    expect(h.api.updateEvent).toHaveBeenCalledTimes(1);
  });

  it("skips a failed push and pushes nothing outside the outbound modes", async () => {
    const h = harness({ gcalSyncMode: "both" }, [
      { id: "a", title: "A", date: "2026-03-21", gcalEventId: "ea" },
      { id: "b", title: "B", date: "2026-03-22", gcalEventId: "eb" },
    ]);
    h.api.updateEvent.mockRejectedValueOnce("Not Found");
    await h.sync.syncToGoogle();
    expect(h.api.updateEvent).toHaveBeenCalledTimes(2);
    expect(h.api.updateEvent).toHaveBeenLastCalledWith("cid", "eb", "B", "2026-03-22", "2026-03-23", true);
    expect(h.tasks().map((t) => t.gcalPushHash ?? null)).toEqual([null, pushSignature(h.tasks()[1]!)]);

    const inbound = harness({ gcalSyncMode: "inbound" }, [{ id: "a", title: "A", gcalEventId: "ea" }]);
    await inbound.sync.syncToGoogle();
    inbound.sync.deleteGcalEventIfLinked(inbound.tasks()[0]!);
    expect(inbound.api.updateEvent).not.toHaveBeenCalled();
    expect(inbound.api.deleteEvent).not.toHaveBeenCalled();
  });

  it("deletes the event of a linked task without waiting", () => {
    const h = harness({ gcalSyncMode: "outbound" });
    h.api.deleteEvent.mockRejectedValue("gone");
    h.sync.deleteGcalEventIfLinked({ id: "t", gcalEventId: "ev" });
    expect(h.api.deleteEvent).toHaveBeenCalledWith("cid", "ev");
  });
});

describe("time conversions in local time", () => {
  // Berlin moves from UTC+1 to UTC+2 at 01:00 UTC on 29 March 2026.
  it.each([
    { dateTime: "2026-03-28T23:30:00Z", end: "2026-03-29T00:30:00Z", task: { date: "2026-03-29", startMin: 30, endMin: 90 } },
    { dateTime: "2026-03-29T00:30:00Z", end: "2026-03-29T01:30:00Z", task: { date: "2026-03-29", startMin: 90, endMin: 210 } },
    { dateTime: "2026-03-29T10:00:00+02:00", end: undefined, task: { date: "2026-03-29", startMin: 600, endMin: 600 } },
  ])("event $dateTime gives $task", ({ dateTime, end, task }) => {
    process.env.TZ = "Europe/Berlin";
    const ev = event("e", { start: { dateTime }, end: end ? { dateTime: end } : {} });
    expect(eventTimeToTask(ev, NOW)).toEqual(task);
  });

  it("turns task times into instants and days across the change", () => {
    process.env.TZ = "Europe/Berlin";
    expect(taskTimeToEvent({ date: "2026-03-29", startMin: 60, endMin: 240 })).toEqual({
      start: "2026-03-29T00:00:00.000Z",
      end: "2026-03-29T02:00:00.000Z",
      allDay: false,
    });
    expect(taskTimeToEvent({ date: "2026-03-28", startMin: 60, endMin: null })).toEqual({
      start: "2026-03-28",
      end: "2026-03-29",
      allDay: true,
    });
    expect(eventTimeToTask(event("d", { start: {}, end: {} }), new Date("2026-03-28T23:30:00Z")).date).toBe("2026-03-29");
  });
});

describe("status", () => {
  it("reads the marker anywhere in the text", () => {
    expect(statusOf(new Error("[reauth]"), NOW)).toMatchObject({ kind: "reauth", why: "" });
  });
});

describe("merge", () => {
  it("imports each listed event once", () => {
    const { tasks, counts } = mergeInbound([], [event("a"), event("a")], "inbound", NOW);
    expect(tasks).toHaveLength(1);
    expect(counts.imported).toBe(1);
  });
});
