// The project choice of the object windows and the people list: a select
// grouped by direction, showing the chosen project in its colour.
import { taskColors } from "../colors";
import type { Rec } from "../model/types";
import { t } from "../texts";
import { subProjects, topProjects } from "../model/projectTree";

const nameOf = (p: Rec | undefined) => String(p?.name ?? "");
const colourOf = (p: Rec | undefined) => (typeof p?.color === "string" ? p.color : taskColors[0]!);

/** "Direction · Project", or the one name, of the chosen project. */
export function projectCrumbs(projects: readonly Rec[], id: unknown): { dir: string | null; name: string; color: string } | null {
  const project = typeof id === "string" ? projects.find((p) => p.id === id) : undefined;
  if (!project) return null;
  const parent = typeof project.parentId === "string" ? projects.find((p) => p.id === project.parentId) : undefined;
  return { dir: parent ? nameOf(parent) : null, name: nameOf(project), color: colourOf(project) };
}

export function ProjectSelect({ projects, value, onChange, none }: { projects: readonly Rec[]; value: unknown; onChange(id: string | null): void; none: string }) {
  const crumbs = projectCrumbs(projects, value);
  const live = (p: Rec) => p.archived !== true || p.id === value;
  return (
    <span className="qm-projsel" style={crumbs ? { color: crumbs.color } : undefined} data-project-select={typeof value === "string" ? value : ""}>
      <span className="qm-projsel__shown">{crumbs ? (crumbs.dir ? `${crumbs.dir} · ${crumbs.name}` : crumbs.name) : none}</span>
      <select className="qm-projsel__list" value={typeof value === "string" ? value : ""} onChange={(e) => onChange(e.target.value || null)}>
        <option value="">—</option>
        {topProjects(projects)
          .filter(live)
          .map((dir) => (
            <optgroup key={String(dir.id)} label={nameOf(dir)}>
              <option value={String(dir.id)}>{t("task.common_suffix", { v0: nameOf(dir) })}</option>
              {subProjects(projects, String(dir.id))
                .filter(live)
                .map((p) => (
                  <option key={String(p.id)} value={String(p.id)}>
                    {nameOf(p)}
                  </option>
                ))}
            </optgroup>
          ))}
      </select>
    </span>
  );
}
