// A finished or reserve item of the someday list, drawn as a card.
import type { MouseEvent } from "react";
import { dayMonthText, todayKey } from "../../core/days";
import { statusInfo, taskStatusOf } from "../../core/model/statuses";
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { AreaDocButton, ROW_DOC_AREAS, type AreaDocAccess } from "../rows/AreaDocButton";
import { AssigneeChip, CallBadge, ImportanceMark, ImportedBadge, NoTimeBadge, TaskCheckBox, taskColour, UrgencyMark } from "../rows/TaskMarks";
import { isRepeating } from "../../core/model/schedule";
import { deadlineLate } from "./somedayModel";

export interface SomedayCardProps {
  task: Rec;
  projects: readonly Rec[];
  people: readonly Rec[];
  docAccess: AreaDocAccess;
  openClicks: number;
  onOpen(id: string): void;
  onSelect(id: string): void;
  onToggle(id: string): void;
  onCtx(e: MouseEvent, task: Rec): void;
}

export const rowColour = (task: Rec, project: Rec | undefined): string => taskColour(task, project) ?? "var(--qn-dim)";

export function SomedayCard({ task, projects, people, docAccess, openClicks, onOpen, onSelect, onToggle, onCtx }: SomedayCardProps) {
  const id = String(task.id);
  const done = task.done === true;
  const project = projects.find((p) => p.id === task.projectId);
  const status = taskStatusOf(task);
  const suffix = isRepeating(task) ? " ↻" : task.endDate ? " ⇄" : "";
  const noTime = done && (!Array.isArray(task.log) || task.log.length === 0);
  const classes = ["qm-card", done ? "qm-card--done" : "", task.reserve === true ? "qm-card--reserve" : ""].filter(Boolean).join(" ");
  const deadline = typeof task.deadline === "string" && task.deadline ? task.deadline : null;
  return (
    <div
      className={classes}
      style={{ borderLeftColor: rowColour(task, project) }}
      data-task-id={id}
      onClick={() => (openClicks === 1 ? onOpen(id) : onSelect(id))}
      onDoubleClick={() => openClicks !== 1 && onOpen(id)}
      onContextMenu={(e) => onCtx(e, task)}
    >
      <div className="qm-card__line">
        <TaskCheckBox done={done} onToggle={() => onToggle(id)} />
        <span className={done ? "qm-card__title qm-done" : "qm-card__title"}>
          {task.reserve === true ? "🛡 " : ""}
          {String(task.title ?? "")}
          {suffix}
        </span>
      </div>
      <div className="qm-card__line">
        {status !== "todo" && status !== "done" && <span>{statusInfo(status).label}</span>}
        {project && <span>{String(project.name ?? "")}</span>}
        <AssigneeChip people={people} assigneeId={task.assigneeId} />
        {typeof task.estimate === "number" && (
          <span>
            {task.estimate}
            {t("unit.hour_short")}
          </span>
        )}
        <ImportanceMark on={task.important === true} />
        <UrgencyMark on={task.urgent === true} />
        {noTime && <NoTimeBadge />}
        {task.meeting === true && <CallBadge />}
        {task.gcalImported === true && <ImportedBadge />}
        {ROW_DOC_AREAS.map((area) => (
          <AreaDocButton key={area} kind="task" objectId={id} area={area} access={docAccess} />
        ))}
        {deadline && (
          <span className={deadlineLate(task, todayKey()) ? "qm-card__deadline qm-card__deadline--late" : "qm-card__deadline"} data-card-deadline>
            ⏱ {dayMonthText(deadline)}
          </span>
        )}
      </div>
    </div>
  );
}
