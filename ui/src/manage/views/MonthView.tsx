// Six weeks of the cursor's month as a heat map of planned hours, with the
// first open tasks of each day; a click opens that day's week.
import { useMemo, useState, type MouseEvent } from "react";
import { dayKey, monthName, parseDayKey, todayKey, weekdayShort } from "../../core/days";
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { monthCells } from "../../frame";
import { formatClock, taskTimeOn, type CapacityOf } from "../../core/model/schedule";
import { rowColour } from "./SomedayCard";
import { heatColour, hoursMark, monthDay, type MonthDay } from "./monthModel";
import "./views.css";

export interface MonthViewProps {
  cursor: Date;
  setCursor(at: Date): void;
  hoursByDay: Readonly<Record<string, number>>;
  capacityOf: CapacityOf;
  tasks: readonly Rec[];
  projects: readonly Rec[];
  onOpenWeek(day: string): void;
  onDayCtx(e: MouseEvent, day: string): void;
}

const HOVER_DAY = "rgba(242,163,60,0.20)";
const HOVER_WEEK = "rgba(242,163,60,0.07)";
const OFF_FILL = "rgba(122,143,212,0.09)";
const OFF_BORDER = "rgba(122,143,212,0.25)";

function cellLook(d: MonthDay, capacity: number, hover: { day: string; week: number } | null, week: number, today: string) {
  const hovered = hover?.day === d.day;
  const inWeek = hover !== null && hover.week === week;
  const background = hovered ? HOVER_DAY : inWeek ? HOVER_WEEK : (heatColour(d.hours, capacity) ?? (d.off ? OFF_FILL : "var(--qn-surface)"));
  const border =
    d.day === today
      ? "1.5px solid var(--qn-amber)"
      : hovered
        ? "1px solid var(--qn-amber)"
        : inWeek
          ? "1px solid color-mix(in srgb, var(--qn-amberDeep) 33%, transparent)"
          : d.off
            ? `1px solid ${OFF_BORDER}`
            : "1px solid var(--qn-borderSoft)";
  return { background, border };
}

function TaskLine({ task, day, projects }: { task: Rec; day: string; projects: readonly Rec[] }) {
  const time = taskTimeOn(task, day);
  const project = projects.find((p) => p.id === task.projectId);
  return (
    <div className="qm-month__task" style={{ borderLeftColor: rowColour(task, project) }} data-task-id={String(task.id)}>
      {task.reserve === true ? "🛡 " : ""}
      {task.meeting === true ? "📞 " : ""}
      {time ? `${formatClock(time.s)} ` : ""}
      {String(task.title ?? "")}
    </div>
  );
}

export function MonthView({ cursor, setCursor, hoursByDay, capacityOf, tasks, projects, onOpenWeek, onDayCtx }: MonthViewProps) {
  const [hover, setHover] = useState<{ day: string; week: number } | null>(null);
  const year = cursor.getFullYear();
  const month = cursor.getMonth();
  const today = todayKey();
  const dated = useMemo(() => tasks.filter((x) => typeof x.date === "string" && x.date !== ""), [tasks]);
  const days = useMemo(() => monthCells(year, month).map((day) => monthDay(day, dated, hoursByDay, capacityOf)), [year, month, dated, hoursByDay, capacityOf]);
  const step = (n: number) => setCursor(new Date(year, month + n, 1));
  return (
    <div className="qm-month" data-month-view data-month={dayKey(new Date(year, month, 1)).slice(0, 7)}>
      <header className="qm-view__head">
        <h2>
          {monthName(month + 1)} {year}
        </h2>
        <span className="qm-month__nav">
          <button type="button" className="qm-btn" data-month-prev onClick={() => step(-1)}>
            ‹
          </button>
          <button type="button" className="qm-btn" data-month-today onClick={() => setCursor(new Date())}>
            {t("date.today")}
          </button>
          <button type="button" className="qm-btn" data-month-next onClick={() => step(1)}>
            ›
          </button>
        </span>
      </header>
      <div className="qm-month__grid" onMouseLeave={() => setHover(null)}>
        {Array.from({ length: 7 }, (_, i) => (
          <div key={`h${i}`} className={i >= 5 ? "qm-month__wd qm-month__wd--end" : "qm-month__wd"}>
            {weekdayShort(i)}
          </div>
        ))}
        {days.map((d, i) => {
          const week = Math.floor(i / 7);
          const inside = parseDayKey(d.day).getMonth() === month;
          const look = cellLook(d, capacityOf(d.day), hover, week, today);
          const mark = hoursMark(d, t("unit.hour_short"));
          return (
            <div
              key={d.day}
              className="qm-month__day"
              style={{ ...look, opacity: inside ? 1 : 0.38 }}
              title={t("month.day.tip")}
              data-month-day={d.day}
              data-day-off={d.off ? "" : undefined}
              onMouseEnter={() => setHover({ day: d.day, week })}
              onClick={() => onOpenWeek(d.day)}
              onContextMenu={(e) => onDayCtx(e, d.day)}
            >
              <div className="qm-month__top">
                <span className={d.day === today ? "qm-month__num qm-month__num--today" : d.off ? "qm-month__num qm-month__num--off" : "qm-month__num"}>
                  {Number(d.day.slice(8, 10))}
                </span>
                {mark && (
                  <span className={d.over ? "qm-month__hours qm-month__hours--over" : "qm-month__hours"} data-month-hours>
                    {mark}
                  </span>
                )}
                {d.off && inside && <span className="qm-month__off">{t("day.off_short")}</span>}
              </div>
              {d.listed.map((task) => (
                <TaskLine key={String(task.id)} task={task} day={d.day} projects={projects} />
              ))}
              {d.more > 0 && (
                <div className="qm-month__more" data-month-more={d.more}>
                  {t("common.more_lc")} {d.more}…
                </div>
              )}
            </div>
          );
        })}
      </div>
      <p className="qm-view__hint">{t("month.heat.hint")}</p>
    </div>
  );
}
