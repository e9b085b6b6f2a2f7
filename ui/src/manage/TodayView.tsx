// The default view of the manage area: today's tasks in three groups under
// a line of the day's load, a quick-add bar, and the day's hour grid.
import { memo, useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent } from "react";
import { addDayKey, dayMonthText, todayKey, weekdayOfKey } from "../core/days";
import type { KestrixDocument, Rec } from "../core/model/types";
import { t } from "../core/texts";
import { hotkeyLabel, KeyCap } from "../frame";
import { DaySchedulePanel } from "./DaySchedulePanel";
import { AreaDocButton, ROW_DOC_AREAS, type AreaDocAccess } from "./rows/AreaDocButton";
import { AssigneeChip, CallBadge, ImportanceMark, ImportedBadge, linkedItemsSummary, NoTimeBadge, TaskCheck, UrgencyMark } from "./rows/TaskMarks";
import { formatClock, isRepeating, isTaskDoneOn, taskTimeOn, type CapacityOf } from "../core/model/schedule";
import { isOverloaded, summaryItems, todayModel } from "./todayModel";
import "./manage.css";

export interface Pomodoro {
  taskId: string;
  phase: string;
  workMin: number;
  breakMin: number;
  endsAt: number;
}

export interface TodayViewProps {
  data: KestrixDocument;
  tasks: readonly Rec[];
  projects: readonly Rec[];
  capacityOf: CapacityOf;
  hoursByDay: Readonly<Record<string, number>>;
  docAccess: AreaDocAccess;
  pomo: Pomodoro | null;
  streak: number;
  selectedId: string | null;
  openClicks: number;
  onOpen: (id: string) => void;
  onSelectTask: (id: string) => void;
  onToggle: (id: string, day?: string) => void;
  onCtx: (e: MouseEvent, task: Rec, day: string) => void;
  onStartPomo?: (id: string) => void;
  onStopPomo?: () => void;
  onAdd: () => void;
  onQuickTask: () => void;
  onVisibleIds: (ids: string[]) => void;
  onAttachFiles: (id: string, files: File[]) => void;
}

type RowKind = "late" | "timed" | "untimed";

const hasFiles = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes("Files");

function useNowMinute(): number {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const id = window.setInterval(() => setNow(new Date()), 30_000);
    return () => window.clearInterval(id);
  }, []);
  return now.getHours() * 60 + now.getMinutes();
}


interface RowHandlers {
  open(id: string): void;
  select(id: string): void;
  toggle(id: string, day?: string): void;
  ctx(e: MouseEvent, task: Rec, day: string): void;
  startPomo(id: string): void;
  stopPomo(): void;
  attach(id: string, files: File[]): void;
  drop(id: string): void;
  leave(id: string): void;
}

interface TaskRowProps {
  task: Rec;
  kind: RowKind;
  today: string;
  nowMin: number;
  selected: boolean;
  dropTarget: boolean;
  running: boolean;
  pomoOn: boolean;
  openClicks: number;
  pages: KestrixDocument["pages"];
  people: readonly Rec[];
  projects: readonly Rec[];
  docAccess: AreaDocAccess;
  on: RowHandlers;
}

const TaskRow = memo(function TaskRow({ task, kind, today, nowMin, selected, dropTarget, running, pomoOn, openClicks, pages, people, projects, docAccess, on }: TaskRowProps) {
  const id = String(task.id);
  const late = kind === "late";
  const done = !late && isTaskDoneOn(task, today);
  const project = projects.find((p) => p.id === task.projectId);
  const dot = (typeof task.color === "string" && task.color) || (typeof project?.color === "string" ? project.color : "");
  const time = kind === "timed" ? taskTimeOn(task, today) : null;
  const live = time !== null && !done && nowMin >= time.s && nowMin < time.e;
  const suffix = isRepeating(task) ? " ↻" : task.endDate ? " ⇄" : "";
  const linked = linkedItemsSummary(task, pages);
  const noTime = task.done === true && (!Array.isArray(task.log) || task.log.length === 0);
  const perDay = !late && (task.endDate || isRepeating(task));
  const classes = ["qm-row", done ? "qm-row--done" : "", selected || dropTarget ? "qm-row--lit" : "", running ? "qm-row--pomo" : ""];
  // The action strip shows on hover only: a long day does not build its buttons for every row.
  const [hot, setHot] = useState(false);
  return (
    <div
      className={classes.filter(Boolean).join(" ")}
      data-task-id={id}
      onMouseEnter={() => setHot(true)}
      onMouseLeave={() => setHot(false)}
      onClick={() => (openClicks === 1 ? on.open(id) : on.select(id))}
      onDoubleClick={() => openClicks !== 1 && on.open(id)}
      onContextMenu={(e) => on.ctx(e, task, late ? String(task.date) : today)}
      onDragOver={(e) => {
        if (!hasFiles(e)) return;
        e.preventDefault();
        on.drop(id);
      }}
      onDragLeave={() => on.leave(id)}
      onDrop={(e) => {
        if (!hasFiles(e)) return;
        e.preventDefault();
        on.leave(id);
        on.attach(id, Array.from(e.dataTransfer.files));
      }}
    >
      <TaskCheck done={done} color={dot || null} onToggle={() => on.toggle(id, perDay ? today : undefined)} />
      <div className="qm-row__main">
        <div className={done ? "qm-row__title qm-done" : "qm-row__title"}>
          {String(task.title ?? "")}
          {suffix}
        </div>
        <div className="qm-row__sub">
          {project && (
            <span className="qm-row__project">
              <span className="qm-dot" style={{ background: dot || "var(--qn-dim)" }} />
              {String(project.name ?? "")}
            </span>
          )}
          {linked && <span className="qm-row__linked">{linked}</span>}
          {task.important === true && <ImportanceMark on />}
          {task.urgent === true && <UrgencyMark on />}
          {noTime && <NoTimeBadge />}
          {task.meeting === true && <CallBadge />}
          {task.gcalImported === true && <ImportedBadge />}
          <AssigneeChip people={people} assigneeId={task.assigneeId} />
        </div>
      </div>
      {(hot || running) && (
        <div className={running ? "qm-row__actions qm-row__actions--on" : "qm-row__actions"}>
          {ROW_DOC_AREAS.map((area) => (
            <AreaDocButton key={area} kind="task" objectId={id} area={area} access={docAccess} />
          ))}
          {!done && pomoOn && (
            <button
              type="button"
              className="qm-pomo"
              data-pomo-btn={id}
              title={running ? t("pomo.stop.tip") : t("pomo.start.tip")}
              onClick={(e) => {
                e.stopPropagation();
                if (running) on.stopPomo();
                else on.startPomo(id);
              }}
            >
              {running ? t("pomo.stop") : "▶"}
            </button>
          )}
        </div>
      )}
      <div className="qm-row__right">
        {late && (
          <span className="qm-late">{task.date === addDayKey(today, -1) ? t("today.yesterday") : dayMonthText(String(task.date))}</span>
        )}
        {time && <span className={live ? "qm-clock qm-clock--live" : "qm-clock"}>{formatClock(time.s)}</span>}
      </div>
    </div>
  );
});

// Rows go in chunks that skip rendering unless one of their own rows changed,
// so a tick on a long day re-renders one chunk, not every row.
const CHUNK = 40;

type ChunkShared = Omit<TaskRowProps, "task" | "selected" | "dropTarget" | "running"> & {
  selectedId: string | null;
  dropId: string | null;
  runningId: string | null;
};

const PER_ROW = ["selectedId", "dropId", "runningId"] as const;

function sameChunk(a: { tasks: readonly Rec[]; shared: ChunkShared }, b: { tasks: readonly Rec[]; shared: ChunkShared }): boolean {
  if (a.tasks.length !== b.tasks.length || a.tasks.some((x, i) => x !== b.tasks[i])) return false;
  const ids = new Set(a.tasks.map((x) => String(x.id)));
  for (const key of Object.keys(a.shared) as (keyof ChunkShared)[]) {
    if (a.shared[key] === b.shared[key]) continue;
    if (!(PER_ROW as readonly string[]).includes(key)) return false;
    const was = a.shared[key] as string | null;
    const now = b.shared[key] as string | null;
    if ((was !== null && ids.has(was)) || (now !== null && ids.has(now))) return false;
  }
  return true;
}

const RowChunk = memo(function RowChunk({ tasks, shared }: { tasks: readonly Rec[]; shared: ChunkShared }) {
  const { selectedId, dropId, runningId, ...common } = shared;
  return tasks.map((task) => {
    const id = String(task.id);
    return <TaskRow key={id} task={task} selected={selectedId === id} dropTarget={dropId === id} running={runningId === id} {...common} />;
  });
}, sameChunk);

export function TodayView(props: TodayViewProps) {
  const { data, tasks, capacityOf, hoursByDay, onVisibleIds } = props;
  const today = todayKey();
  const model = useMemo(() => todayModel(tasks, today, capacityOf, hoursByDay), [tasks, today, capacityOf, hoursByDay]);
  const idsText = model.visibleIds.join("\n");
  useEffect(() => onVisibleIds(model.visibleIds), [idsText]); // eslint-disable-line react-hooks/exhaustive-deps
  const [dropId, setDropId] = useState<string | null>(null);
  const nowMin = useNowMinute();
  const weekday = t(`weekday.${weekdayOfKey(today) + 1}`).toLowerCase();
  const empty = model.todayCount === 0 && model.overdueCount === 0;

  // Handlers that keep their identity, so a row re-renders only when its own task changes.
  const live = useRef(props);
  live.current = props;
  const handlers = useMemo<RowHandlers>(
    () => ({
      open: (id) => live.current.onOpen(id),
      select: (id) => live.current.onSelectTask(id),
      toggle: (id, day) => (day ? live.current.onToggle(id, day) : live.current.onToggle(id)),
      ctx: (e, task, day) => live.current.onCtx(e, task, day),
      startPomo: (id) => live.current.onStartPomo?.(id),
      stopPomo: () => live.current.onStopPomo?.(),
      attach: (id, files) => live.current.onAttachFiles(id, files),
      drop: (id) => setDropId(id),
      leave: (id) => setDropId((x) => (x === id ? null : x)),
    }),
    [],
  );
  const shared: ChunkShared = {
    kind: "timed",
    today,
    nowMin,
    selectedId: props.selectedId,
    dropId,
    runningId: props.pomo?.taskId ?? null,
    pomoOn: props.onStartPomo !== undefined,
    openClicks: props.openClicks,
    pages: data.pages,
    people: data.people,
    projects: props.projects,
    docAccess: props.docAccess,
    on: handlers,
  };
  const rows = (list: readonly Rec[], kind: RowKind) => {
    const out = [];
    for (let i = 0; i < list.length; i += CHUNK) {
      const part = list.slice(i, i + CHUNK);
      out.push(<RowChunk key={i} tasks={part} shared={{ ...shared, kind, nowMin: kind === "timed" ? nowMin : 0 }} />);
    }
    return out;
  };

  const group = (kind: "overdue" | "timed" | "untimed", list: readonly Rec[], count: number, rowKind: RowKind) =>
    list.length > 0 && (
      <section className="qm-group" data-today-group={kind}>
        <h3 className={kind === "overdue" ? "qm-group__head qm-group__head--late" : "qm-group__head"}>
          {t(`today.g.${kind}`)} <span className="qm-group__count">{count}</span>
        </h3>
        {rows(list, rowKind)}
      </section>
    );

  return (
    <div className="qm-today" data-today-view>
      <div className="qm-today__list">
        <header className="qm-today__head">
          <h2>
            {t("date.today")} {dayMonthText(today)}, {weekday.slice(0, 2)}
          </h2>
          <button type="button" className="qm-btn qm-btn--accent" data-today-add onClick={props.onAdd}>
            {t("today.add")}
          </button>
        </header>
        <p className={isOverloaded(model) ? "qm-today__summary qm-today__summary--over" : "qm-today__summary"} data-today-summary>
          {summaryItems(model, props.streak).join(" · ")}
        </p>
        <button type="button" className="qm-quick" data-today-quick onClick={props.onQuickTask}>
          <span>{t("today.quick_ph")}</span>
          <KeyCap text={hotkeyLabel("manage.quickAdd")} />
        </button>
        {empty ? (
          <p className="qm-today__empty">{t("today.empty")}</p>
        ) : (
          <>
            {group("overdue", model.overdue, model.overdueCount, "late")}
            {group("timed", model.timed, model.timed.length, "timed")}
            {group("untimed", model.untimed, model.untimed.length, "untimed")}
          </>
        )}
      </div>
      <DaySchedulePanel tasks={tasks} projects={props.projects} capacityOf={capacityOf} onOpen={props.onOpen} />
    </div>
  );
}
