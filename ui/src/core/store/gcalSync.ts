// The calendar sync of the store: inbound after every load (events become
// or update tasks), outbound after every save started by persist (changed
// linked tasks update their events), the delete of a removed task's event
// and the import of a pending event in the manual mode.
import { type KestrixDocument, type Rec, isRec } from "../model/types";
import { slotsFromTimes } from "../model/slots";
import { uid } from "../model/uid";
import { messageOf } from "../native/errors";
import type { GcalEvent, gcalApi } from "../native/gcal";
import { t } from "../texts";
import { dayKey } from "../days";

export type GcalSyncMode = "manual" | "inbound" | "outbound" | "both" | "meetings";
export interface GcalStatus {
  at: string;
  ok: boolean;
  kind: "ok" | "reauth" | "net";
  why: string;
}
export interface SyncCounts {
  imported: number;
  updated: number;
  unlinked: number;
}

const INBOUND: readonly string[] = ["inbound", "both", "meetings"];
const OUTBOUND: readonly string[] = ["outbound", "both"];
const DAY_MS = 86_400_000;
const REAUTH = "[reauth]";

export const isInboundMode = (mode: unknown): boolean => typeof mode === "string" && INBOUND.includes(mode);
export const isOutboundMode = (mode: unknown): boolean => typeof mode === "string" && OUTBOUND.includes(mode);

export { dayKey };

const minutesOf = (at: Date) => at.getHours() * 60 + at.getMinutes();

function localDay(key: string, plusDays = 0, minutes = 0): Date {
  const [y, m, d] = key.split("-").map(Number);
  return new Date(y ?? 1970, (m ?? 1) - 1, (d ?? 1) + plusDays, 0, minutes);
}

export interface TaskTime {
  date: string;
  startMin: number | null;
  endMin: number | null;
}

/** The task time an event gives, in local time. */
export function eventTimeToTask(event: GcalEvent, now: Date): TaskTime {
  const start = event.start?.dateTime;
  if (typeof start === "string") {
    const from = new Date(start);
    const endText = event.end?.dateTime;
    const to = typeof endText === "string" ? new Date(endText) : from;
    return { date: dayKey(from), startMin: minutesOf(from), endMin: minutesOf(to) };
  }
  const day = event.start?.date;
  return { date: typeof day === "string" && day !== "" ? day : dayKey(now), startMin: null, endMin: null };
}

export interface EventTime {
  start: string;
  end: string;
  allDay: boolean;
}

/** The event time a task gives: its local day at its minutes, or the whole day. */
export function taskTimeToEvent(task: Rec): EventTime {
  const date = typeof task.date === "string" ? task.date : dayKey(new Date());
  const { startMin, endMin } = task;
  if (typeof startMin === "number" && typeof endMin === "number") {
    return {
      start: localDay(date, 0, startMin).toISOString(),
      end: localDay(date, 0, endMin).toISOString(),
      allDay: false,
    };
  }
  return { start: date, end: dayKey(localDay(date, 1)), allDay: true };
}

/** What a push sends, as the text kept in `gcalPushHash`. */
export function pushSignature(task: Rec): string {
  return JSON.stringify([task.title ?? null, task.date ?? null, task.startMin ?? null, task.endMin ?? null]);
}

export function isMeeting(event: GcalEvent): boolean {
  return (
    Boolean(event.hangoutLink) ||
    Boolean(event.conferenceData) ||
    (Array.isArray(event.attendees) && event.attendees.length > 1)
  );
}

const summaryOf = (event: GcalEvent): string | null =>
  typeof event.summary === "string" && event.summary !== "" ? event.summary : null;

/** The task fields an event sets: title, time, slots, meeting flag, and the push signature they make. */
function fieldsFromEvent(event: GcalEvent, title: string, now: Date): Rec {
  const time = eventTimeToTask(event, now);
  const planned = slotsFromTimes([time]);
  const fields: Rec = { title, ...planned, meeting: isMeeting(event) };
  // The task now says what the event says: nothing to push back.
  fields.gcalPushHash = pushSignature(fields);
  return fields;
}

export function taskFromEvent(event: GcalEvent, now: Date): Rec {
  const task: Rec = {
    id: uid(),
    title: summaryOf(event) ?? t("common.untitled_paren"),
    projectId: null,
    estimate: 1,
    important: false,
    urgent: false,
    deadline: null,
    done: false,
    doneAt: null,
    spentMinutes: 0,
    createdAt: now.toISOString(),
    tabs: [{ id: uid(), name: t("area.notes2"), type: "text", content: "" }],
  };
  const title = task.title as string;
  return {
    ...task,
    ...fieldsFromEvent(event, title, now),
    gcalEventId: event.id,
    gcalImported: true,
    gcalUpdatedAt: typeof event.updated === "string" ? event.updated : null,
  };
}

export interface SyncWindow {
  from: Date;
  to: Date;
}

export function syncWindow(now: Date): SyncWindow {
  return { from: new Date(now.getTime() - 7 * DAY_MS), to: new Date(now.getTime() + 60 * DAY_MS) };
}

const linkedId = (task: Rec): string | null =>
  typeof task.gcalEventId === "string" && task.gcalEventId !== "" ? task.gcalEventId : null;

/** Events that are not cancelled and that no task links to. */
export function pendingEvents(tasks: readonly Rec[], events: readonly GcalEvent[]): GcalEvent[] {
  const linked = new Set(tasks.map(linkedId).filter((id): id is string => id !== null));
  return events.filter((e) => e.status !== "cancelled" && !linked.has(e.id));
}

/** The inbound merge of the listed events into the tasks. */
export function mergeInbound(
  tasks: readonly Rec[],
  events: readonly GcalEvent[],
  mode: string,
  now: Date,
): { tasks: Rec[]; counts: SyncCounts } {
  const window = syncWindow(now);
  const fromDay = dayKey(window.from);
  const toDay = dayKey(window.to);
  const byId = new Map<string, GcalEvent>();
  for (const e of events) byId.set(e.id, e);
  const counts: SyncCounts = { imported: 0, updated: 0, unlinked: 0 };
  const linked = new Set<string>();
  const out: Rec[] = tasks.map((task) => {
    const id = linkedId(task);
    if (id === null) return task;
    linked.add(id);
    const event = byId.get(id);
    if (!event) {
      const date = typeof task.date === "string" ? task.date : null;
      if (task.gcalImported === true && date !== null && date >= fromDay && date <= toDay) {
        counts.unlinked++;
        return { ...task, gcalEventId: null, gcalUpdatedAt: null };
      }
      return task;
    }
    if (typeof event.updated !== "string" || event.updated === task.gcalUpdatedAt) return task;
    counts.updated++;
    const title = summaryOf(event) ?? (typeof task.title === "string" ? task.title : "");
    return { ...task, ...fieldsFromEvent(event, title, now), gcalUpdatedAt: event.updated };
  });
  for (const event of events) {
    if (event.status === "cancelled" || linked.has(event.id)) continue;
    if (mode === "meetings" && !isMeeting(event)) continue;
    linked.add(event.id);
    out.push(taskFromEvent(event, now));
    counts.imported++;
  }
  return { tasks: out, counts };
}

export function statusOf(error: unknown, now: Date): GcalStatus {
  const text = messageOf(error);
  const reauth = text.includes(REAUTH);
  return {
    at: now.toISOString(),
    ok: false,
    kind: reauth ? "reauth" : "net",
    why: reauth ? text.replace(`${REAUTH} `, "").replace(REAUTH, "") : text,
  };
}

/** What the driver needs of the store and the native side. */
export interface GcalSyncDeps {
  api: Pick<typeof gcalApi, "isConnected" | "listEvents" | "updateEvent" | "deleteEvent">;
  data(): KestrixDocument | null;
  persist(doc: KestrixDocument): void;
  quickSave(next: (doc: KestrixDocument) => KestrixDocument): void;
  pending(): GcalEvent[];
  setPending(events: GcalEvent[]): void;
  pushCreated(label: string, ids: readonly string[]): void;
  now(): Date;
}

const settingsOf = (doc: KestrixDocument): Rec => (isRec(doc.settings) ? doc.settings : {});

function clientIdOf(doc: KestrixDocument | null): string | null {
  if (!doc) return null;
  const id = settingsOf(doc).gcalClientId;
  return typeof id === "string" && id !== "" ? id : null;
}

const withSettings = (doc: KestrixDocument, patch: Rec): KestrixDocument => ({
  ...doc,
  settings: { ...settingsOf(doc), ...patch } as KestrixDocument["settings"],
});

const tasksOf = (doc: KestrixDocument): Rec[] => (Array.isArray(doc.tasks) ? doc.tasks.filter(isRec) : []);

export interface GcalSync {
  syncFromGoogle(): Promise<SyncCounts | null>;
  syncToGoogle(): Promise<void>;
  deleteGcalEventIfLinked(task: Rec): void;
  importPendingEvent(eventId: string): string | null;
}

export function createGcalSync(deps: GcalSyncDeps): GcalSync {
  const writeStatus = (status: GcalStatus) => deps.quickSave((doc) => withSettings(doc, { gcalStatus: status }));

  const listWindow = async (clientId: string, now: Date): Promise<GcalEvent[]> => {
    if (!(await deps.api.isConnected())) throw new Error(t("gcal.not_connected"));
    const window = syncWindow(now);
    const events = await deps.api.listEvents(clientId, window.from.toISOString(), window.to.toISOString());
    return Array.isArray(events) ? events.filter((e) => isRec(e) && typeof e.id === "string") : [];
  };

  const syncFromGoogle = async (): Promise<SyncCounts | null> => {
    const clientId = clientIdOf(deps.data());
    if (clientId === null) return null;
    const now = deps.now();
    let events: GcalEvent[];
    try {
      events = await listWindow(clientId, now);
    } catch (e) {
      writeStatus(statusOf(e, now));
      return null;
    }
    writeStatus({ at: now.toISOString(), ok: true, kind: "ok", why: "" });
    const doc = deps.data();
    if (!doc) return null;
    const mode = settingsOf(doc).gcalSyncMode ?? "manual";
    if (mode === "manual") {
      deps.setPending(pendingEvents(tasksOf(doc), events));
      return { imported: 0, updated: 0, unlinked: 0 };
    }
    if (!isInboundMode(mode)) return null;
    const merged = mergeInbound(tasksOf(doc), events, String(mode), now);
    deps.persist(withSettings({ ...doc, tasks: merged.tasks }, { gcalLastSync: now.toISOString() }));
    return merged.counts;
  };

  const pushChanged = async (): Promise<void> => {
    const first = deps.data();
    const clientId = clientIdOf(first);
    if (!first || clientId === null || !isOutboundMode(settingsOf(first).gcalSyncMode)) return;
    const changed = tasksOf(first).filter((task) => linkedId(task) !== null && pushSignature(task) !== task.gcalPushHash);
    for (const task of changed) {
      const signature = pushSignature(task);
      const time = taskTimeToEvent(task);
      try {
        await deps.api.updateEvent(clientId, linkedId(task)!, String(task.title ?? ""), time.start, time.end, time.allDay);
      } catch (e) {
        console.warn("calendar push skipped", messageOf(e));
        continue;
      }
      const doc = deps.data();
      if (!doc) return;
      deps.persist({
        ...doc,
        tasks: doc.tasks.map((r) => (isRec(r) && r.id === task.id ? { ...r, gcalPushHash: signature } : r)),
      });
    }
  };

  // One push at a time: a save that ends while one runs asks for one more
  // round, so that no task is pushed twice before its signature is kept.
  let pushing: Promise<void> | null = null;
  let again = false;
  const syncToGoogle = (): Promise<void> => {
    if (pushing) {
      again = true;
      return pushing;
    }
    pushing = (async () => {
      do {
        again = false;
        await pushChanged();
      } while (again);
    })().finally(() => {
      pushing = null;
    });
    return pushing;
  };

  const deleteGcalEventIfLinked = (task: Rec): void => {
    const doc = deps.data();
    const clientId = clientIdOf(doc);
    const eventId = linkedId(task);
    if (!doc || clientId === null || eventId === null || !isOutboundMode(settingsOf(doc).gcalSyncMode)) return;
    deps.api.deleteEvent(clientId, eventId).catch((e: unknown) => console.warn("calendar delete skipped", messageOf(e)));
  };

  const importPendingEvent = (eventId: string): string | null => {
    const doc = deps.data();
    const event = deps.pending().find((e) => e.id === eventId);
    if (!doc || !event) return null;
    const task = taskFromEvent(event, deps.now());
    deps.persist({ ...doc, tasks: [...doc.tasks, task] });
    deps.pushCreated(t("undo.import_event"), [task.id as string]);
    deps.setPending(deps.pending().filter((e) => e.id !== eventId));
    return task.id as string;
  };

  return { syncFromGoogle, syncToGoogle, deleteGcalEventIfLinked, importPendingEvent };
}
