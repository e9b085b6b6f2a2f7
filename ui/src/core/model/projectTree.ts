// Directions (projects without a parent) and the projects inside them.
import type { Rec } from "./types";

const idText = (v: unknown): string => (typeof v === "string" ? v : v === null || v === undefined ? "" : String(v));

export const topProjects = (projects: readonly Rec[]): Rec[] => projects.filter((p) => !p.parentId);

export const subProjects = (projects: readonly Rec[], id: string): Rec[] => projects.filter((p) => idText(p.parentId) === id);

/** The id, then its direct children. */
export const projectWithChildren = (projects: readonly Rec[], id: string): string[] => [
  id,
  ...subProjects(projects, id).map((p) => idText(p.id)),
];

export function projectFullName(projects: readonly Rec[], id: string): string {
  const project = projects.find((p) => idText(p.id) === id);
  if (!project) return "";
  const parent = project.parentId ? projects.find((p) => idText(p.id) === idText(project.parentId)) : undefined;
  return parent ? `${idText(parent.name)} · ${idText(project.name)}` : idText(project.name);
}

/** Has tasks in it and its sub-projects, all of them done; an archived project is never open. */
export function isProjectFinished(projects: readonly Rec[], tasks: readonly Rec[], id: string): boolean {
  if (projects.find((p) => idText(p.id) === id)?.archived === true) return true;
  const chain = new Set(projectWithChildren(projects, id));
  const own = tasks.filter((x) => chain.has(idText(x.projectId)));
  return own.length > 0 && own.every((x) => x.done === true);
}
