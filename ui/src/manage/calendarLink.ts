// A task's link to its calendar event: push it out, forget the link, or
// delete the event. The answer is the patch to merge and the message to show.
import { messageOf } from "../core/native/errors";
import { gcalApi } from "../core/native/gcal";
import { pushSignature, taskTimeToEvent } from "../core/store/gcalSync";
import type { Rec } from "../core/model/types";
import { t } from "../core/texts";

export type CalendarAction = "push" | "unlink" | "delete";
export interface CalendarOutcome {
  patch: Rec | null;
  message: string;
  ok: boolean;
}

type Api = Pick<typeof gcalApi, "createEvent" | "deleteEvent">;

const ERROR_SHOWN = 120;
const UNLINKED: Readonly<Rec> = { gcalEventId: null, gcalUpdatedAt: null, gcalPushHash: null };

async function push(task: Rec, clientId: string, api: Api): Promise<CalendarOutcome | null> {
  if (typeof task.date !== "string" || task.date === "") return null;
  const { start, end, allDay } = taskTimeToEvent(task);
  try {
    const event = await api.createEvent(clientId, String(task.title ?? ""), start, end, allDay);
    const patch = { gcalEventId: event.id, gcalImported: false, gcalUpdatedAt: event.updated ?? null, gcalPushHash: pushSignature(task) };
    return { patch, message: t("gcal.sent"), ok: true };
  } catch (e) {
    return { patch: null, message: t("gcal.send_failed") + messageOf(e).slice(0, ERROR_SHOWN), ok: false };
  }
}

export async function calendarAction(
  task: Rec,
  action: CalendarAction,
  clientId: unknown,
  api: Api = gcalApi,
): Promise<CalendarOutcome | null> {
  const id = typeof clientId === "string" && clientId !== "" ? clientId : null;
  if (action === "unlink") return { patch: { ...UNLINKED }, message: t("gcal.unlinked"), ok: true };
  if (action === "push") return id ? push(task, id, api) : null;
  if (id && typeof task.gcalEventId === "string" && task.gcalEventId !== "") {
    // The link goes even when the service refuses: the user asked it gone.
    await api.deleteEvent(id, task.gcalEventId).catch(() => undefined);
  }
  return { patch: { ...UNLINKED, gcalImported: false }, message: t("gcal.deleted"), ok: true };
}
