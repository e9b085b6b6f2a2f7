// The tasks of the project filter as cards in one column per visible status;
// a card dropped on another column takes that status.
import { useEffect, useMemo, useState, type DragEvent, type MouseEvent } from "react";
import { shortDayMonth, todayKey } from "../../core/days";
import { statusInfo } from "../../core/model/statuses";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { playBlip, DatePicker } from "../../frame";
import { AssigneeChip, CallBadge, ImportanceMark, ImportedBadge, linkedItemsSummary, NoTimeBadge, UrgencyMark } from "../rows/TaskMarks";
import { isRepeating, lastDayOf, type CapacityOf } from "../../core/model/schedule";
import { projectCrumbs } from "../../core/widgets/ProjectSelect";
import type { PeekRelated } from "./peekModel";
import { TaskPeek } from "./TaskPeek";
import { BOARD_SCOPES, boardColumns, SCOPE_LABEL, type BoardScope } from "./kanbanModel";
import "./views.css";

export interface KanbanBoardProps {
  data: KestrixDocument;
  tasks: readonly Rec[];
  projects: readonly Rec[];
  filterProject: string | null;
  capacityOf: CapacityOf;
  selectedId: string | null;
  openClicks: number;
  onOpen(id: string): void;
  onSelectTask(id: string): void;
  onCtx(e: MouseEvent, task: Rec, day: string | null): void;
  onSetStatus(id: string, status: string): void;
  onAdd(status: string): void;
  onToggle(id: string): void;
  onOpenRel(id: string, kind: PeekRelated["kind"], relId: string): void;
  onVisibleIds(ids: string[]): void;
  onAttachFiles(id: string, files: File[]): void;
}

const TASK_TYPE = "taskId";
const hasType = (e: DragEvent, type: string) => Array.from(e.dataTransfer?.types ?? []).includes(type);
// Drag types are kept in lower case.
const hasTask = (e: DragEvent) => hasType(e, TASK_TYPE.toLowerCase()) || hasType(e, TASK_TYPE);

function Card({ task, props, today, fileOver, setFileOver }: { task: Rec; props: KanbanBoardProps; today: string; fileOver: boolean; setFileOver(on: boolean): void }) {
  const id = String(task.id);
  const done = task.done === true;
  const date = typeof task.date === "string" && task.date ? task.date : null;
  const late = !done && date !== null && (lastDayOf(task) ?? date) < today;
  const suffix = isRepeating(task) ? " ↻" : task.endDate ? " ⇄" : "";
  const linked = linkedItemsSummary(task, props.data.pages);
  const noTime = done && (!Array.isArray(task.log) || task.log.length === 0);
  const classes = ["qm-kcard", props.selectedId === id ? "qm-kcard--sel" : "", fileOver ? "qm-kcard--file" : "", done ? "qm-kcard--done" : ""].filter(Boolean).join(" ");
  return (
    <div
      className={classes}
      draggable
      data-task-id={id}
      onDragStart={(e) => {
        e.dataTransfer.setData(TASK_TYPE, id);
        e.dataTransfer.effectAllowed = "move";
        playBlip("up");
      }}
      onClick={() => (props.openClicks === 1 ? props.onOpen(id) : props.onSelectTask(id))}
      onDoubleClick={() => props.openClicks !== 1 && props.onOpen(id)}
      onContextMenu={(e) => props.onCtx(e, task, date)}
      onDragOver={(e) => {
        if (!hasType(e, "Files")) return;
        e.preventDefault();
        setFileOver(true);
      }}
      onDragLeave={() => setFileOver(false)}
      onDrop={(e) => {
        if (!hasType(e, "Files")) return;
        e.preventDefault();
        e.stopPropagation();
        setFileOver(false);
        props.onAttachFiles(id, Array.from(e.dataTransfer.files));
      }}
    >
      <div className={done ? "qm-kcard__title qm-done" : "qm-kcard__title"}>
        {String(task.title ?? "")}
        {suffix}
      </div>
      {date && <div className={late ? "qm-kcard__date qm-kcard__date--late" : "qm-kcard__date"}>{shortDayMonth(date)}</div>}
      {linked && <div className="qm-kcard__linked">{linked}</div>}
      <div className="qm-kcard__marks">
        {task.important === true && <ImportanceMark on />}
        {task.urgent === true && <UrgencyMark on />}
        {noTime && <NoTimeBadge />}
        {task.meeting === true && <CallBadge />}
        {task.gcalImported === true && <ImportedBadge />}
        <AssigneeChip people={props.data.people} assigneeId={task.assigneeId} initials />
      </div>
    </div>
  );
}

function ScopeMenu({ scope, onPick }: { scope: BoardScope; onPick(s: BoardScope): void }) {
  return (
    <div className="qm-statuslist qm-kanban__scopes" data-board-scopes>
      {BOARD_SCOPES.map((s) => (
        <button key={s} type="button" className={s === scope ? "qm-statuslist__item qm-statuslist__item--on" : "qm-statuslist__item"} style={s === scope ? { fontWeight: 700 } : undefined} data-board-scope={s} onClick={() => onPick(s)}>
          {t(SCOPE_LABEL[s])}
        </button>
      ))}
    </div>
  );
}

export function KanbanBoard(props: KanbanBoardProps) {
  const { tasks, capacityOf, onVisibleIds } = props;
  const today = todayKey();
  const [scope, setScope] = useState<BoardScope>("all");
  const [day, setDay] = useState(today);
  const [menu, setMenu] = useState(false);
  const [dropOn, setDropOn] = useState<string | null>(null);
  const [fileOn, setFileOn] = useState<string | null>(null);
  const columns = useMemo(() => boardColumns(tasks, scope, today, day, capacityOf), [tasks, scope, today, day, capacityOf]);
  const ids = columns.flatMap((c) => c.cards.map((x) => String(x.id)));
  const idsText = ids.join("\n");
  useEffect(() => onVisibleIds(ids), [idsText]); // eslint-disable-line react-hooks/exhaustive-deps
  const peek = props.selectedId !== null ? (columns.flatMap((c) => c.cards).find((x) => x.id === props.selectedId) ?? null) : null;
  const crumbs = props.filterProject ? projectCrumbs(props.projects, props.filterProject) : null;
  const where = crumbs ? (crumbs.dir ? `${crumbs.dir} · ${crumbs.name}` : crumbs.name) : t("proj.all_lc");
  return (
    <div className="qm-kanban" data-board-view data-board-scope-now={scope}>
      <header className="qm-view__head">
        <h2>{t("view.kanban")}</h2>
        <span className="qm-view__sub">{where}</span>
        <span className="qm-kanban__scope">
          <button type="button" className="qm-btn" title={t("board.hint").replace(/^·\s*/, "")} data-board-scope-btn onClick={() => setMenu((x) => !x)}>
            {t("board.scope", { v0: t(SCOPE_LABEL[scope]).toLowerCase() })} · {ids.length} ▾
          </button>
          {menu && (
            <ScopeMenu
              scope={scope}
              onPick={(s) => {
                setScope(s);
                setMenu(false);
              }}
            />
          )}
        </span>
        {scope === "day" && <DatePicker value={day} allowClear={false} portal onChange={(d) => d && setDay(d)} />}
      </header>
      <div className="qm-kanban__body">
      <div className="qm-kanban__cols">
        {columns.map((col) => {
          const info = statusInfo(col.status);
          return (
            <section
              key={col.status}
              className="qm-kanban__col"
              style={dropOn === col.status ? { borderColor: info.color } : undefined}
              data-board-column={col.status}
              onDragOver={(e) => {
                if (!hasTask(e)) return;
                e.preventDefault();
                setDropOn(col.status);
              }}
              onDragLeave={(e) => {
                if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setDropOn((x) => (x === col.status ? null : x));
              }}
              onDrop={(e) => {
                const id = e.dataTransfer.getData(TASK_TYPE);
                setDropOn(null);
                if (!id) return;
                e.preventDefault();
                props.onSetStatus(id, col.status);
                playBlip("down");
              }}
            >
              <h3 className="qm-kanban__colhead">
                <span className="qm-dot" style={{ background: info.color }} />
                {info.label}
                <span className="qm-group__count">{col.cards.length}</span>
                <button type="button" className="qm-kanban__add" title={t("task.add")} data-board-add={col.status} onClick={() => props.onAdd(col.status)}>
                  +
                </button>
              </h3>
              {col.cards.map((task) => (
                <Card
                  key={String(task.id)}
                  task={task}
                  props={props}
                  today={today}
                  fileOver={fileOn === task.id}
                  setFileOver={(on) => setFileOn((x) => (on ? String(task.id) : x === task.id ? null : x))}
                />
              ))}
            </section>
          );
        })}
      </div>
      {peek && (
        <TaskPeek
          task={peek}
          data={props.data}
          onToggle={() => props.onToggle(String(peek.id))}
          onOpenTask={props.onOpen}
          onCtx={(e) => props.onCtx(e, peek, typeof peek.date === "string" && peek.date ? peek.date : null)}
          onOpenRel={(kind, relId) => props.onOpenRel(String(peek.id), kind, relId)}
        />
      )}
      </div>
    </div>
  );
}
