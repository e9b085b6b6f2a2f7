// The details of the card selected on the board, without opening the task
// window: properties, links in the project tree and what belongs to it.
import type { MouseEvent } from "react";
import { shortDayMonth, todayKey } from "../../core/days";
import { statusInfo, taskStatusOf } from "../../core/model/statuses";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { personName, TaskCheck } from "../rows/TaskMarks";
import { formatClock, taskTimeOn } from "../../core/model/schedule";
import { peekLinks, peekRelated, type PeekRelated } from "./peekModel";

export interface TaskPeekProps {
  task: Rec;
  data: KestrixDocument;
  onToggle(): void;
  onOpenTask(id: string): void;
  onCtx(e: MouseEvent): void;
  onOpenRel(kind: PeekRelated["kind"], id: string): void;
}

const LETTER: Record<PeekRelated["kind"], string> = { canvas: "peek.letter.canvas", page: "peek.letter.note", edit: "peek.letter.edit" };

function whenText(task: Rec): string {
  const date = typeof task.date === "string" && task.date ? task.date : null;
  if (!date) return t("task.no_date_cap");
  const end = typeof task.endDate === "string" && task.endDate ? ` → ${shortDayMonth(task.endDate)}` : "";
  const time = taskTimeOn(task, date);
  return `${date === todayKey() ? t("date.today") : shortDayMonth(date)}${end}${time ? `, ${formatClock(time.s)}–${formatClock(time.e)}` : ""}`;
}

function projectLine(data: KestrixDocument, task: Rec): string {
  const project = data.projects.find((p) => p.id === task.projectId);
  if (!project) return t("task.no_project");
  const dir = project.parentId ? data.projects.find((p) => p.id === project.parentId) : undefined;
  return dir ? `${String(project.name ?? "")} · ${String(dir.name ?? "")}` : String(project.name ?? "");
}

const Row = ({ label, children }: { label: string; children: React.ReactNode }) => (
  <div className="qm-peek__row">
    <span className="qm-peek__label">{label}</span>
    <span>{children}</span>
  </div>
);

export function TaskPeek({ task, data, onToggle, onOpenTask, onCtx, onOpenRel }: TaskPeekProps) {
  const id = String(task.id);
  const done = task.done === true;
  const status = statusInfo(taskStatusOf(task));
  const person = data.people.find((p) => p.id === task.assigneeId);
  const links = peekLinks(task, data.tasks);
  const linksDone = links.filter((l) => l.done).length;
  const related = peekRelated(task, data.pages);
  return (
    <aside className="qm-peek" data-task-peek={id}>
      <div className="qm-peek__top">
        <TaskCheck done={done} color={status.color} onToggle={onToggle} />
        <span className="qm-peek__project">{projectLine(data, task)}</span>
        <button type="button" className="qm-btn qm-btn--ghost" title={t("peek.open")} data-peek-open onClick={() => onOpenTask(id)}>
          ⤢
        </button>
        <button type="button" className="qm-btn qm-btn--ghost" title={t("common.more")} onClick={onCtx}>
          ⋯
        </button>
      </div>
      <h3 className={done ? "qm-peek__title qm-done" : "qm-peek__title"}>{String(task.title ?? "")}</h3>
      <Row label={t("task.prop.status")}>
        <span className="qm-chip" style={{ color: status.color, borderColor: "transparent", background: `${status.color}26` }}>
          {status.label}
        </span>
      </Row>
      <Row label={t("peek.when")}>{whenText(task)}</Row>
      <Row label={t("people.assignee")}>{person ? personName(person) : "—"}</Row>
      {(task.important === true || task.urgent === true) && (
        <Row label={t("task.prop.labels")}>
          {task.important === true && <span className="qm-peek__imp">▲ {t("task.priority_important")} </span>}
          {task.urgent === true && <span className="qm-peek__urg">! {t("task.priority_urgent")}</span>}
        </Row>
      )}
      {links.length > 0 && (
        <section className="qm-peek__block" data-peek-links>
          <h4>
            {t("task.links")}
            <span className="qm-peek__count">
              {linksDone} / {links.length}
            </span>
          </h4>
          <div className="qm-peek__bar">
            <span style={{ width: `${(linksDone / links.length) * 100}%` }} />
          </div>
          {links.map((l) => (
            <button key={`${l.dir}${l.id}`} type="button" className="qm-peek__link" data-peek-link={l.id} onClick={() => onOpenTask(l.id)}>
              <span className={l.done ? "qm-check qm-check--box qm-check--boxdone" : "qm-check qm-check--box"}>{l.done ? "✓" : ""}</span>
              <span className={l.done ? "qm-peek__ltitle qm-done" : "qm-peek__ltitle"}>{l.title}</span>
              <span className="qm-peek__dir">{t(l.dir === "in" ? "peek.in" : "peek.out")}</span>
            </button>
          ))}
        </section>
      )}
      {related.length > 0 && (
        <section className="qm-peek__block" data-peek-related>
          <h4>{t("peek.related")}</h4>
          {related.map((r) => (
            <div key={`${r.kind}${r.id}`} className="qm-peek__rel" data-peek-rel={r.kind}>
              <span className={`qm-peek__letter qm-peek__letter--${r.kind}`}>{t(LETTER[r.kind])}</span>
              <span className="qm-peek__reltext">
                <span>{r.title}</span>
                <span className="qm-peek__sub">{r.sub}</span>
              </span>
              <button type="button" className="qm-btn" onClick={() => onOpenRel(r.kind, r.id)}>
                {t("peek.open_short")}
              </button>
            </div>
          ))}
        </section>
      )}
    </aside>
  );
}
