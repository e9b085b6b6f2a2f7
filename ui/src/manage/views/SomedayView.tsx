// The list of tasks without a date: a capture field, the open items with
// their plan switch, and the finished ones folded away below.
import { useEffect, useMemo, useState, type DragEvent, type MouseEvent } from "react";
import { readableColor } from "../../core/colors";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { AreaDocButton, ROW_DOC_AREAS, type AreaDocAccess } from "../rows/AreaDocButton";
import { AssigneeChip, TaskCheckBox } from "../rows/TaskMarks";
import { rowColour, SomedayCard } from "./SomedayCard";
import { somedayItems } from "./somedayModel";
import "../manage.css";
import "./views.css";

export interface SomedayViewProps {
  data: KestrixDocument;
  tasks: readonly Rec[];
  projects: readonly Rec[];
  docAccess: AreaDocAccess;
  selectedId: string | null;
  openClicks: number;
  onOpen(id: string): void;
  onSelectTask(id: string): void;
  onToggle(id: string): void;
  onCtx(e: MouseEvent, task: Rec): void;
  onAdd(): void;
  onQuickAdd(title: string): void;
  onTogglePlan(id: string): void;
  onVisibleIds(ids: string[]): void;
  onAttachFiles(id: string, files: File[]): void;
}

const hasFiles = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes("Files");

function PlanSwitch({ task, onFlip }: { task: Rec; onFlip(): void }) {
  const skip = task.noPlan === true;
  return (
    <button
      type="button"
      className={skip ? "qm-plan" : "qm-plan qm-plan--on"}
      title={t(skip ? "planner.skip.tip" : "planner.may.tip")}
      data-plan-switch={skip ? "skip" : "plan"}
      onClick={(e) => {
        e.stopPropagation();
        onFlip();
      }}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      {t(skip ? "planner.skip" : "planner.plan")}
    </button>
  );
}

function OpenRow({ task, props, dropping, setDropping }: { task: Rec; props: SomedayViewProps; dropping: boolean; setDropping(on: boolean): void }) {
  const id = String(task.id);
  const project = props.projects.find((p) => p.id === task.projectId);
  const selected = props.selectedId === id;
  const classes = ["qm-row", "qm-someday__row", selected ? "qm-someday__row--sel" : "", dropping ? "qm-row--lit" : ""].filter(Boolean).join(" ");
  return (
    <div
      className={classes}
      style={{ borderLeftColor: rowColour(task, project) }}
      data-task-id={id}
      onClick={() => (props.openClicks === 1 ? props.onOpen(id) : props.onSelectTask(id))}
      onDoubleClick={() => props.openClicks !== 1 && props.onOpen(id)}
      onContextMenu={(e) => props.onCtx(e, task)}
      onDragOver={(e) => {
        if (!hasFiles(e)) return;
        e.preventDefault();
        setDropping(true);
      }}
      onDragLeave={() => setDropping(false)}
      onDrop={(e) => {
        if (!hasFiles(e)) return;
        e.preventDefault();
        setDropping(false);
        props.onAttachFiles(id, Array.from(e.dataTransfer.files));
      }}
    >
      <TaskCheckBox done={false} onToggle={() => props.onToggle(id)} />
      <div className="qm-row__main">
        <div className="qm-row__title">{String(task.title ?? "")}</div>
      </div>
      {project && (
        <span className="qm-row__project" style={typeof project.color === "string" ? { color: readableColor(project.color) } : undefined}>
          {String(project.name ?? "")}
        </span>
      )}
      <AssigneeChip people={props.data.people} assigneeId={task.assigneeId} />
      {ROW_DOC_AREAS.map((area) => (
        <AreaDocButton key={area} kind="task" objectId={id} area={area} access={props.docAccess} />
      ))}
      <PlanSwitch task={task} onFlip={() => props.onTogglePlan(id)} />
    </div>
  );
}

export function SomedayView(props: SomedayViewProps) {
  const { tasks, onVisibleIds } = props;
  const items = useMemo(() => somedayItems(tasks), [tasks]);
  const ids = items.open.map((x) => String(x.id));
  const idsText = ids.join("\n");
  useEffect(() => onVisibleIds(ids), [idsText]); // eslint-disable-line react-hooks/exhaustive-deps
  const [text, setText] = useState("");
  const [dropId, setDropId] = useState<string | null>(null);
  const capture = () => {
    const title = text.trim();
    if (!title) return;
    props.onQuickAdd(title);
    setText("");
  };
  return (
    <div className="qm-someday" data-someday-view>
      <header className="qm-view__head">
        <h2>{t("cmd.view_inbox.label")}</h2>
        <span className="qm-view__sub">{t("inbox.hint")}</span>
      </header>
      <div className="qm-someday__capture">
        <input
          value={text}
          placeholder={t("inbox.ph")}
          data-someday-capture
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") capture();
          }}
        />
        <button type="button" className="qm-btn qm-btn--accent" data-someday-add onClick={capture}>
          {t("common.add")}
        </button>
        <button type="button" className="qm-btn" title={t("task.full.tip")} data-someday-full onClick={props.onAdd}>
          {t("task.full")}
        </button>
      </div>
      <div className="qm-someday__list">
        {items.open.length === 0 ? (
          <p className="qm-view__empty">{t("inbox.empty")}</p>
        ) : (
          items.open.map((task) => (
            <OpenRow
              key={String(task.id)}
              task={task}
              props={props}
              dropping={dropId === task.id}
              setDropping={(on) => setDropId((x) => (on ? String(task.id) : x === task.id ? null : x))}
            />
          ))
        )}
        {items.done.length > 0 && (
          <details className="qm-someday__done" data-someday-done>
            <summary>
              {t("common.done_sep")} {items.done.length}
            </summary>
            {items.done.map((task) => (
              <SomedayCard
                key={String(task.id)}
                task={task}
                projects={props.projects}
                people={props.data.people}
                docAccess={props.docAccess}
                openClicks={props.openClicks}
                onOpen={props.onOpen}
                onSelect={props.onSelectTask}
                onToggle={props.onToggle}
                onCtx={props.onCtx}
              />
            ))}
          </details>
        )}
      </div>
    </div>
  );
}
