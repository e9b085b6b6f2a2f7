// Seven days from Monday: the load of each day, the untimed tasks as bars of
// the all-day band, the timed ones on the grid, and the undated tasks to drag
// onto a day. Edits go back to the manage area through the callbacks.
import { useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent } from "react";
import { addDayKey, dayKey, todayKey, weekdayShort, weekStartOf } from "../../core/days";
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { isEditableTarget, hotkeyMatches, playBlip } from "../../frame";
import { isRepeating, type CapacityOf } from "../../core/model/schedule";
import { clickOpenProps } from "./clickOpenProps";
import { rowColour } from "./SomedayCard";
import { TimeGrid, type TimeGridEdits } from "./TimeGrid";
import { useGrowingList } from "./useGrowingList";
import { useHeightBelowShellHead } from "./useHeightBelowShellHead";
import { useBandLanes } from "./useBandLanes";
import { bandBars, barDraggable, barLabel, barsInLanes, dayLoad, estimateText, laneCount, undatedTasks, weekDays, weekSummary, weekTitle } from "./weekModel";
import { weekOccurrences } from "./weekOccurrences";
import "./views.css";

export interface WeekViewProps extends TimeGridEdits {
  weekStart: string;
  setWeekStart(day: string): void;
  tasks: readonly Rec[];
  projects: readonly Rec[];
  capacityOf: CapacityOf;
  hoursByDay: Readonly<Record<string, number>>;
  openClicks: number;
  selTaskId: string | null;
  onOpen(id: string): void;
  onSelectTask(id: string): void;
  onAdd(day: string): void;
  onMove(id: string, day: string, fromDay: string | null): void;
  onSchedule(id: string, day: string): void;
  onCtx(e: MouseEvent, task: Rec, day: string | null, slotId: string | null): void;
  onCapCtx(e: MouseEvent, day: string): void;
  onView(view: string): void;
  onQuickTask(): void;
  onAutoPlan?: () => void;
}

const projectOf = (projects: readonly Rec[], task: Rec) => projects.find((p) => p.id === task.projectId);

function startDrag(e: DragEvent, id: string, day: string | null) {
  e.dataTransfer.setData("taskId", id);
  if (day !== null) e.dataTransfer.setData("taskDs", day);
  e.dataTransfer.effectAllowed = "move";
  playBlip("up");
}

export function WeekView(props: WeekViewProps) {
  const { weekStart, setWeekStart, tasks, projects, capacityOf, hoursByDay, openClicks, selTaskId } = props;
  const [dragDay, setDragDay] = useState<string | null>(null);
  const [blade, setBlade] = useState(false);
  const height = useHeightBelowShellHead();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isEditableTarget(e.target)) return;
      if (hotkeyMatches(e, "manage.weekBlade")) setBlade((on) => !on);
      else if (e.key === "Escape" && !e.ctrlKey && !e.metaKey && !e.altKey) setBlade(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  const days = useMemo(() => weekDays(weekStart), [weekStart]);
  // One answer per document change and week to which days each task falls on, read by the band, the summary and the grid.
  const week = useMemo(() => weekOccurrences(tasks, days, capacityOf), [tasks, days, capacityOf]);
  const bars = useMemo(() => bandBars(week), [week]);
  const summary = useMemo(() => weekSummary(week, hoursByDay, capacityOf), [week, hoursByDay, capacityOf]);
  const undated = useMemo(() => undatedTasks(tasks), [tasks]);
  // Thousands of undated tasks are drawn as the list is scrolled, not all at the first paint.
  const side = useRef<HTMLElement>(null);
  const { shown, end } = useGrowingList(undated.length, side);
  const lanes = useMemo(() => laneCount(bars), [bars]);
  const band = useRef<HTMLDivElement>(null);
  const near = useBandLanes(band);
  const drawnBars = useMemo(() => barsInLanes(bars, near), [bars, near]);
  const today = todayKey();
  const clicks = (id: string) => clickOpenProps(openClicks, id, props.onOpen, props.onSelectTask);

  const drop = (e: DragEvent, day: string) => {
    e.preventDefault();
    setDragDay(null);
    const id = e.dataTransfer.getData("taskId");
    if (!id) return;
    const from = e.dataTransfer.getData("taskDs");
    if (!from && undated.some((x) => x.id === id)) props.onSchedule(id, day);
    else props.onMove(id, day, from || null);
    playBlip("down");
  };

  return (
    <div className="qm-week" style={{ height }} data-week-view data-week={weekStart}>
      <header className="qm-view__head qm-week__head">
        <h2>{weekTitle(weekStart)}</h2>
        <span className="qm-month__nav">
          <button type="button" className="qm-btn" title={t("week.prev")} data-week-prev onClick={() => setWeekStart(addDayKey(weekStart, -7))}>
            ‹
          </button>
          <button type="button" className="qm-btn" data-week-today onClick={() => setWeekStart(dayKey(weekStartOf(new Date())))}>
            {t("date.today")}
          </button>
          <button type="button" className="qm-btn" title={t("week.next")} data-week-next onClick={() => setWeekStart(addDayKey(weekStart, 7))}>
            ›
          </button>
        </span>
        {blade && (
          <button type="button" className="qm-btn qm-btn--accent" title={t("slot.blade_tip")} data-week-blade onClick={() => setBlade(false)}>
            {t("slot.blade")} · Esc
          </button>
        )}
        <span className="qm-week__summary" data-week-summary>
          {summary}
        </span>
        <span className="qm-week__seg">
          <button type="button" className="qm-btn" onClick={() => props.onView("today")}>
            {t("week.seg.day")}
          </button>
          <button type="button" className="qm-btn qm-btn--accent">{t("view.week")}</button>
          <button type="button" className="qm-btn" onClick={() => props.onView("month")}>
            {t("view.month")}
          </button>
        </span>
        <button type="button" className="qm-btn" onClick={props.onQuickTask}>
          {t("today.add")}
        </button>
      </header>
      <div className="qm-week__body">
        <div className="qm-week__cal">
          <div className="qm-week__days">
            {days.map((day, i) => {
              const load = dayLoad(hoursByDay[day] ?? 0, capacityOf(day));
              return (
                <div key={day} className={day === today ? "qm-week__dh qm-week__dh--today" : "qm-week__dh"} data-week-day={day}>
                  <span className="qm-week__num">{Number(day.slice(8, 10))}</span> <span>{weekdayShort(i).toLowerCase()}</span>
                  <button type="button" className={load.over ? "qm-week__load qm-week__load--over" : "qm-week__load"} title={t("day.limit.tip")} onClick={(e) => props.onCapCtx(e, day)}>
                    {load.text}
                  </button>
                </div>
              );
            })}
          </div>
          <div ref={band} className="qm-week__band" data-week-allday style={{ gridTemplateRows: `repeat(${lanes}, 24px)` }}>
            <span className="qm-week__bandlabel">{t("week.allday")}</span>
            {days.map((day, i) => (
              <div
                key={day}
                className={dragDay === day ? "qm-week__cell qm-week__cell--over" : "qm-week__cell"}
                style={{ gridColumn: i + 2, gridRow: `1 / ${lanes + 1}` }}
                onDragOver={(e) => {
                  e.preventDefault();
                  setDragDay(day);
                }}
                onDragLeave={() => setDragDay((d) => (d === day ? null : d))}
                onDrop={(e) => drop(e, day)}
                onDoubleClick={(e) => e.target === e.currentTarget && props.onAdd(day)}
              >
                <button type="button" className="qm-week__add" title={t("task.add")} data-week-add={day} onClick={() => props.onAdd(day)}>
                  +
                </button>
              </div>
            ))}
            {drawnBars.map((bar) => {
              const id = String(bar.task.id);
              const day = days[bar.a]!;
              const classes = ["qm-week__bar", bar.done ? "qm-week__bar--done" : "", selTaskId === id ? "qm-week__bar--sel" : ""].join(" ");
              return (
                <div
                  key={`${id}:${bar.a}`}
                  className={classes}
                  style={{ gridColumn: `${bar.a + 2} / ${bar.b + 3}`, gridRow: bar.lane + 1, background: rowColour(bar.task, projectOf(projects, bar.task)) }}
                  data-allday={id}
                  draggable={barDraggable(bar)}
                  onDragStart={(e) => startDrag(e, id, day)}
                  onContextMenu={(e) => props.onCtx(e, bar.task, day, null)}
                  {...clicks(id)}
                >
                  {barLabel(bar)}
                </div>
              );
            })}
          </div>
          <TimeGrid
            week={week}
            projects={projects}
            today={today}
            selTaskId={selTaskId}
            blade={blade}
            clicks={clicks}
            onCtx={props.onCtx}
            onCreateTimed={props.onCreateTimed}
            onUpdateTimed={props.onUpdateTimed}
            onSlotEdit={props.onSlotEdit}
            onAttachFiles={props.onAttachFiles}
          />
        </div>
        <aside ref={side} className="qm-week__side" data-week-unplanned>
          <h3>
            {t("week.unplanned")} {undated.length > 0 ? undated.length : ""}
          </h3>
          <p className="qm-view__hint">{t("week.unplanned_drag")}</p>
          {undated.length === 0 && <p className="qm-view__hint">{t("week.unplanned_empty")}</p>}
          {undated.slice(0, shown).map((task) => {
            const id = String(task.id);
            const project = projectOf(projects, task);
            return (
              <div
                key={id}
                className={selTaskId === id ? "qm-week__card qm-week__card--sel" : "qm-week__card"}
                data-unplanned={id}
                draggable={!isRepeating(task)}
                onDragStart={(e) => startDrag(e, id, null)}
                onContextMenu={(e) => props.onCtx(e, task, null, null)}
                {...clicks(id)}
              >
                <div>{String(task.title ?? "")}</div>
                <div className="qm-week__cardmeta">
                  <span className="qm-week__dot" style={{ background: rowColour(task, project) }} />
                  {project ? String(project.name ?? "") : t("task.no_project")}
                  <span className="qm-week__est">{estimateText(task.estimate)}</span>
                </div>
              </div>
            );
          })}
          {shown < undated.length && <div ref={end} className="qm-week__more" aria-hidden="true" />}
          {props.onAutoPlan && (
            <button type="button" className="qm-btn" data-week-autoplan onClick={props.onAutoPlan}>
              {t("week.autoplan")}
            </button>
          )}
        </aside>
      </div>
    </div>
  );
}
