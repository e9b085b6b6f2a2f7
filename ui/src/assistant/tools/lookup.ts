// The lookups the model's arguments go through: an object by id or name, a
// status by its label, a time of day, and the task as the model is shown it.
import { statusTable } from "../../core/model/statuses";
import type { KestrixDocument, Rec, StatusEntry } from "../../core/model/types";
import { t } from "../../core/texts";

export const str = (v: unknown): string => (typeof v === "string" ? v : "");
export const trimmed = (v: unknown): string => str(v).trim();
export const fail = (error: string) => ({ ok: false as const, error });

/** The id as given, else the name ignoring case and blanks, else the first name that holds it. */
export function findByName<T extends Rec>(list: readonly T[], query: unknown, nameOf: (x: T) => string): T | null {
  const raw = str(query);
  const q = raw.trim().toLowerCase();
  if (q === "") return null;
  const exact = list.find((x) => x.id === raw || x.id === raw.trim());
  if (exact) return exact;
  const named = (x: T) => nameOf(x).trim().toLowerCase();
  return list.find((x) => named(x) === q) ?? list.find((x) => named(x).includes(q)) ?? null;
}

export const projectName = (p: Rec): string => str(p.name);
export const taskTitle = (x: Rec): string => str(x.title);

const statusesOf = (doc: KestrixDocument | null): readonly StatusEntry[] => {
  const list = doc?.settings.statuses;
  return Array.isArray(list) && list.length > 0 ? list : statusTable();
};

export const statusLabels = (doc: KestrixDocument | null): string[] => statusesOf(doc).map((s) => t(s.label));

/** The id of the status whose label (translated or raw) or id is the query, ignoring case. */
export function statusByLabel(doc: KestrixDocument | null, query: unknown): string | null {
  const q = trimmed(query).toLowerCase();
  if (q === "") return null;
  const hit = statusesOf(doc).find((s) => [t(s.label), s.label, s.id].some((x) => x.toLowerCase() === q));
  return hit ? hit.id : null;
}

/** Minutes from midnight; null for an empty text, undefined for one that is not a time. */
export function parseTime(value: unknown): number | null | undefined {
  const s = trimmed(value);
  if (s === "") return null;
  const m = /^(\d{1,2})(?:[:. ](\d{1,2}))?$/.exec(s);
  if (!m) return undefined;
  const h = Number(m[1]);
  const min = m[2] === undefined ? 0 : Number(m[2]);
  return h <= 23 && min <= 59 ? h * 60 + min : undefined;
}

const hhmm = (v: unknown): string | null => {
  if (typeof v !== "number" || !Number.isFinite(v) || v < 0) return null;
  const n = Math.round(v);
  return `${String(Math.floor(n / 60)).padStart(2, "0")}:${String(n % 60).padStart(2, "0")}`;
};

function statusText(doc: KestrixDocument | null, id: unknown): string {
  const raw = str(id);
  if (raw === "") return "";
  const entry = statusesOf(doc).find((s) => s.id === raw);
  return entry ? t(entry.label) : raw;
}

export function taskView(doc: KestrixDocument | null, task: Rec) {
  const project = doc?.projects.find((p) => p.id === task.projectId);
  return {
    id: str(task.id),
    title: str(task.title),
    status: statusText(doc, task.status),
    deadline: typeof task.deadline === "string" ? task.deadline : null,
    planned: typeof task.date === "string" ? task.date : null,
    start: hhmm(task.startMin),
    end: hhmm(task.endMin),
    estimateHours: typeof task.estimate === "number" && Number.isFinite(task.estimate) ? task.estimate : 0,
    project: project ? projectName(project) : null,
    done: task.done === true,
  };
}

export const timeError = (value: unknown): string => t("tool.err.time", { v0: str(value) });
