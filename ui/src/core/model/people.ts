// The address book of assignees: one record per person, a task pointing to
// at most one of them.
import { taskColors } from "../colors";
import { t } from "../texts";
import { isRec, type KestrixDocument, type Rec } from "./types";
import { uid } from "./uid";

const textOr = (v: unknown): string => (typeof v === "string" ? v : "");
const textOrNull = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

export function normalizePerson(person: Rec): Rec {
  return {
    ...person,
    id: (typeof person.id === "string" && person.id !== "") || typeof person.id === "number" ? person.id : uid(),
    name: textOr(person.name),
    color: typeof person.color === "string" && person.color !== "" ? person.color : taskColors[0]!,
    photo: textOrNull(person.photo),
    tg: textOr(person.tg),
    email: textOr(person.email),
    phone: textOr(person.phone),
    projectId: textOrNull(person.projectId),
    calendarUrl: textOr(person.calendarUrl),
  };
}

export const personDisplayName = (person: Rec | undefined): string => textOr(person?.name).trim() || t("common.unnamed");

/** A new person takes the palette colour after those already given out. */
export function addPersonIn(doc: KestrixDocument): { data: KestrixDocument; id: string } {
  const person = normalizePerson({ id: uid(), name: "", color: taskColors[doc.people.length % taskColors.length] });
  return { data: { ...doc, people: [...doc.people, person] }, id: String(person.id) };
}

export const patchPersonIn = (doc: KestrixDocument, id: string, patch: Rec): KestrixDocument => ({
  ...doc,
  people: doc.people.map((p) => (p.id === id ? { ...p, ...patch } : p)),
});

export const personTasks = (doc: KestrixDocument, id: string): Rec[] => doc.tasks.filter((x) => x.assigneeId === id);

const unassign = (list: readonly unknown[], id: string): unknown[] =>
  list.map((r) => (isRec(r) && r.assigneeId === id ? { ...r, assigneeId: null } : r));

/** The document without the person; tasks and archive records that pointed to it keep no assignee. */
export function deletePerson(doc: KestrixDocument, id: string): KestrixDocument {
  return {
    ...doc,
    people: doc.people.filter((p) => p.id !== id),
    tasks: unassign(doc.tasks, id) as Rec[],
    archive: unassign(Array.isArray(doc.archive) ? doc.archive : [], id) as KestrixDocument["archive"],
  };
}
