// The "taskLink" block: a card that follows its task's title, status and
// date; a click opens the task's card, a right click picks another task.
import { useMemo, useState, type MouseEvent } from "react";
import { readableColor } from "../../core/colors";
import { openObjectCard } from "../../core/objects";
import { appStore, useAppStore } from "../../core/store";
import { t } from "../../core/texts";
import { type AnchorRect, TaskPicker, anchorOf } from "../../frame";
import { taskCard, type TaskCard } from "./liveBlocks";
import "./liveBlocks.css";

export function StatusChip({ status }: { status: TaskCard["status"] }) {
  return (
    <span className="qn-live__chip" style={{ background: `${status.color}22`, color: readableColor(status.color) }} data-status-chip={status.id}>
      {status.label}
    </span>
  );
}

export function openTaskCard(taskId: string): void {
  const doc = appStore.getState().data;
  const next = doc ? openObjectCard(doc, "task", taskId) : null;
  if (next) appStore.getState().persist(next);
}


export function TaskLinkView({ taskId, onPick, editable }: { taskId: string; onPick(id: string): void; editable: boolean }) {
  const doc = useAppStore((s) => s.data);
  const card = useMemo(() => (doc ? taskCard(doc, taskId) : null), [doc, taskId]);
  const [picker, setPicker] = useState<AnchorRect | null>(null);
  const openPicker = (e: MouseEvent) => {
    e.preventDefault();
    if (editable) setPicker(anchorOf(e.currentTarget));
  };
  const chooser = picker && doc && (
    <TaskPicker
      rect={picker}
      tasks={doc.tasks}
      projects={doc.projects}
      onPick={(id) => {
        setPicker(null);
        onPick(id);
      }}
      onClose={() => setPicker(null)}
    />
  );
  if (!card) {
    return (
      <div className="qn-live" contentEditable={false} data-task-link={taskId}>
        <button type="button" className="qn-live__pick" onClick={openPicker} disabled={!editable} data-task-link-pick>
          {t(taskId ? "task.deleted_pick" : "task.pick")}
        </button>
        {chooser}
      </div>
    );
  }
  return (
    <div className="qn-live" contentEditable={false} data-task-link={taskId}>
      <button type="button" className="qn-live__task" title={t("task.open.tip")} onClick={() => openTaskCard(taskId)} onContextMenu={openPicker} data-task-link-card>
        <span className="qn-live__check" aria-hidden>
          {card.status.id === "done" ? "☑" : "☐"}
        </span>
        <span className="qn-live__title" data-task-link-title>
          {card.title}
        </span>
        <StatusChip status={card.status} />
        {card.date && <span className="qn-live__date">{card.date}</span>}
      </button>
      {chooser}
    </div>
  );
}
