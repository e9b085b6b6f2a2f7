// The default view of the manage area: today's tasks in three groups under
// a line of the day's load, a quick-add bar, and the day's hour grid.
import { useEffect, useMemo, useState, type DragEvent, type MouseEvent } from "react";
import { addDayKey, dayMonthText, todayKey, weekdayOfKey } from "../core/days";
import type { KestrixDocument, Rec } from "../core/model/types";
import { t } from "../core/texts";
import { hotkeyLabel } from "../frame/hotkeys";
import { DaySchedulePanel } from "./DaySchedulePanel";
import { AssigneeChip, CallBadge, ImportanceMark, ImportedBadge, linkedItemsSummary, NoTimeBadge, TaskCheck, UrgencyMark } from "./rows/TaskMarks";
import { formatClock, isRepeating, isTaskDoneOn, taskTimeOn, type CapacityOf } from "./schedule";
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

  const row = (task: Rec, kind: RowKind) => {
    const id = String(task.id);
    const late = kind === "late";
    const done = !late && isTaskDoneOn(task, today);
    const project = props.projects.find((p) => p.id === task.projectId);
    const dot = (typeof task.color === "string" && task.color) || (typeof project?.color === "string" ? project.color : "");
    const time = kind === "timed" ? taskTimeOn(task, today) : null;
    const live = time !== null && !done && nowMin >= time.s && nowMin < time.e;
    const running = props.pomo?.taskId === id;
    const suffix = isRepeating(task) ? " ↻" : task.endDate ? " ⇄" : "";
    const linked = linkedItemsSummary(task, data.pages);
    const noTime = task.done === true && (!Array.isArray(task.log) || task.log.length === 0);
    const perDay = !late && (task.endDate || isRepeating(task));
    const classes = ["qm-row", done ? "qm-row--done" : "", props.selectedId === id || dropId === id ? "qm-row--lit" : "", running ? "qm-row--pomo" : ""];
    return (
      <div
        key={id}
        className={classes.filter(Boolean).join(" ")}
        data-task-id={id}
        onClick={() => (props.openClicks === 1 ? props.onOpen(id) : props.onSelectTask(id))}
        onDoubleClick={() => props.openClicks !== 1 && props.onOpen(id)}
        onContextMenu={(e) => props.onCtx(e, task, late ? String(task.date) : today)}
        onDragOver={(e) => {
          if (!hasFiles(e)) return;
          e.preventDefault();
          setDropId(id);
        }}
        onDragLeave={() => setDropId((x) => (x === id ? null : x))}
        onDrop={(e) => {
          if (!hasFiles(e)) return;
          e.preventDefault();
          setDropId(null);
          props.onAttachFiles(id, Array.from(e.dataTransfer.files));
        }}
      >
        <TaskCheck done={done} color={dot || null} onToggle={() => (perDay ? props.onToggle(id, today) : props.onToggle(id))} />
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
            <AssigneeChip people={data.people} assigneeId={task.assigneeId} />
          </div>
        </div>
        {!done && props.onStartPomo && (
          <div className={running ? "qm-row__actions qm-row__actions--on" : "qm-row__actions"}>
            <button
              type="button"
              className="qm-pomo"
              data-pomo-btn={id}
              title={running ? t("pomo.stop.tip") : t("pomo.start.tip")}
              onClick={(e) => {
                e.stopPropagation();
                if (running) props.onStopPomo?.();
                else props.onStartPomo?.(id);
              }}
            >
              {running ? t("pomo.stop") : "▶"}
            </button>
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
  };

  const group = (kind: "overdue" | "timed" | "untimed", list: readonly Rec[], count: number, rowKind: RowKind) =>
    list.length > 0 && (
      <section className="qm-group" data-today-group={kind}>
        <h3 className={kind === "overdue" ? "qm-group__head qm-group__head--late" : "qm-group__head"}>
          {t(`today.g.${kind}`)} <span className="qm-group__count">{count}</span>
        </h3>
        {list.map((x) => row(x, rowKind))}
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
          <kbd>{hotkeyLabel("manage.quickAdd")}</kbd>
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
