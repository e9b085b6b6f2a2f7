// A popover that finds a task by its title or browses the tasks by project.
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { projectFullName, subProjects, topProjects } from "../../core/model/projectTree";
import { Popover, type AnchorRect } from "../menus/Popover";

const SEARCH_MAX = 60;

export type PickerRow = { kind: "project"; project: Rec; depth: number } | { kind: "task"; task: Rec; depth: number; path: string };

const pathOf = (projects: readonly Rec[], task: Rec) => (task.projectId ? projectFullName(projects, String(task.projectId)) : "");

export function pickerRows(tasks: readonly Rec[], projects: readonly Rec[], search: string): PickerRow[] {
  const q = search.trim().toLowerCase();
  if (q) {
    return tasks
      .filter((x) => String(x.title ?? "").toLowerCase().includes(q))
      .slice(0, SEARCH_MAX)
      .map((task) => ({ kind: "task", task, depth: 0, path: pathOf(projects, task) }));
  }
  const rows: PickerRow[] = [];
  const seen = new Set<string>();
  const walk = (project: Rec, depth: number) => {
    const id = String(project.id);
    if (seen.has(id)) return;
    seen.add(id);
    rows.push({ kind: "project", project, depth });
    for (const task of tasks.filter((x) => x.projectId === project.id)) rows.push({ kind: "task", task, depth: depth + 1, path: pathOf(projects, task) });
    for (const child of subProjects(projects, id)) walk(child, depth + 1);
  };
  for (const d of topProjects(projects)) walk(d, 0);
  for (const task of tasks.filter((x) => !x.projectId)) rows.push({ kind: "task", task, depth: 0, path: "" });
  return rows;
}

export interface TaskPickerProps {
  rect: AnchorRect;
  tasks: readonly Rec[];
  projects: readonly Rec[];
  onPick(id: string): void;
  onClose(): void;
  onClear?: () => void;
  head?: ReactNode;
  width?: number;
}

export function TaskPicker({ rect, tasks, projects, onPick, onClose, onClear, head, width = 300 }: TaskPickerProps) {
  const [search, setSearch] = useState("");
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const rows = pickerRows(tasks, projects, search);
  return (
    <Popover rect={rect} width={width} onClose={onClose}>
      <div className="qm-picker2" data-task-picker>
        {head}
        <input
          ref={field}
          className="qm-form__input"
          placeholder={t("task.search")}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === "Escape") onClose();
          }}
        />
        {rows.length === 0 && <p className="qm-picker2__none">{t("task.none")}</p>}
        {rows.map((row, i) =>
          row.kind === "project" ? (
            <div key={`p${i}`} className="qm-picker2__head" style={{ paddingLeft: 8 + row.depth * 12 }}>
              {String(row.project.name ?? "")}
            </div>
          ) : (
            <button
              key={`t${i}`}
              type="button"
              className="qm-menu__item qm-picker2__task"
              data-pick-task={String(row.task.id)}
              style={{ paddingLeft: 8 + row.depth * 12 }}
              onClick={() => {
                onPick(String(row.task.id));
                onClose();
              }}
            >
              <span>{String(row.task.title ?? "") || t("common.untitled")}</span>
              {row.path && <span className="qm-picker2__path">{row.path}</span>}
            </button>
          ),
        )}
        {onClear && (
          <button
            type="button"
            className="qm-menu__item"
            onClick={() => {
              onClear();
              onClose();
            }}
          >
            {t("gcal.unlink")}
          </button>
        )}
      </div>
    </Popover>
  );
}
