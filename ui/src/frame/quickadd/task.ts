// A new task record from a parsed phrase; the store's task normaliser
// completes the rest.
import type { Rec } from "../../core/model/types";
import { nowIso, uid } from "../../core/model/uid";
import { t } from "../../core/texts";
import type { ParsedTask } from "./phrase";

export function newTaskFromPhrase(parsed: ParsedTask | null): Rec {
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
    tabs: [{ id: "tab1", name: t("area.notes2"), content: "" }],
    ...(parsed ?? {}),
  };
}

export const clockText = (min: number): string => `${Math.floor(min / 60)}:${String(min % 60).padStart(2, "0")}`;
