// The record of a new task before the normaliser completes it: one place for
// the quick add and the manage area.
import { t } from "../texts";
import type { Rec } from "./types";
import { nowIso, uid } from "./uid";

export function newTaskRecord(fields: Rec = {}): Rec {
  return {
    id: uid(),
    title: t("task.new"),
    projectId: null,
    date: null,
    estimate: 1,
    important: false,
    urgent: false,
    deadline: null,
    done: false,
    doneAt: null,
    spentMinutes: 0,
    createdAt: nowIso(),
    tabs: [{ id: uid(), name: t("area.notes2"), type: "text", content: "" }],
    ...fields,
  };
}
