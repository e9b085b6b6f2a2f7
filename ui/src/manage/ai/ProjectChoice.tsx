// The project list of the AI dialogs: the empty choice, then each direction
// as a group holding itself and its projects.
import type { Rec } from "../../core/model/types";
import { subProjects, topProjects } from "../../core/model/projectTree";

export interface ProjectChoiceProps {
  projects: readonly Rec[];
  value: string | null;
  none: string;
  directionLabel(name: string): string;
  onChange(id: string | null): void;
}

export function ProjectChoice({ projects, value, none, directionLabel, onChange }: ProjectChoiceProps) {
  return (
    <select className="qm-aidlg__select" value={value ?? ""} data-ai-project onChange={(e) => onChange(e.target.value || null)}>
      <option value="">{none}</option>
      {topProjects(projects).map((dir) => (
        <optgroup key={String(dir.id)} label={String(dir.name ?? "")}>
          <option value={String(dir.id)}>{directionLabel(String(dir.name ?? ""))}</option>
          {subProjects(projects, String(dir.id)).map((p) => (
            <option key={String(p.id)} value={String(p.id)}>
              {String(p.name ?? "")}
            </option>
          ))}
        </optgroup>
      ))}
    </select>
  );
}
