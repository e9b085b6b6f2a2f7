// The hour grid beside the today view: the timed tasks of one day, stepped
// back and forth from today.
import { memo, useEffect, useMemo, useState } from "react";
import { addDayKey, parseDayKey, todayKey, weekdayOfKey } from "../core/days";
import type { Rec } from "../core/model/types";
import { t } from "../core/texts";
import { taskMemo } from "./taskMemo";
import { formatClock, isTaskDoneOn, taskOccursOn, taskTimeOn, type CapacityOf } from "../core/model/schedule";

const HOUR_PX = 58;

const timeOnDay = taskMemo((task: Rec, day: string, capacityOf: CapacityOf) => (taskOccursOn(task, day, capacityOf) ? taskTimeOn(task, day) : null));
const TOP_PX = 12;

export interface ScheduleBlock {
  task: Rec;
  s: number;
  e: number;
}

export function scheduleSpan(blocks: readonly ScheduleBlock[]): { first: number; last: number } {
  let first = 8;
  let last = 21;
  for (const b of blocks) {
    first = Math.min(first, Math.floor(b.s / 60));
    last = Math.max(last, Math.ceil(b.e / 60));
  }
  return { first, last };
}

export const blockBox = (b: { s: number; e: number }, first: number) => ({
  top: (b.s / 60 - first) * HOUR_PX + TOP_PX + 2,
  height: Math.max(22, ((b.e - b.s) / 60) * HOUR_PX - 4),
});

export function blockColour(task: Rec, projects: readonly Rec[]): string {
  if (typeof task.color === "string" && task.color) return task.color;
  const project = projects.find((p) => p.id === task.projectId);
  return typeof project?.color === "string" && project.color ? project.color : "var(--qn-dim)";
}

function useMinute(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const id = window.setInterval(() => setNow(Date.now()), 60_000);
    return () => window.clearInterval(id);
  }, []);
  return now;
}

interface BlockProps extends ScheduleBlock {
  first: number;
  day: string;
  projects: readonly Rec[];
  onOpen: (id: string) => void;
}

// Kept while its task record stays the same, so a tick redraws one block.
const ScheduleBlockButton = memo(function ScheduleBlockButton({ task, s, e, first, day, projects, onOpen }: BlockProps) {
  const box = blockBox({ s, e }, first);
  const colour = blockColour(task, projects);
  const done = isTaskDoneOn(task, day);
  const fill = /^#[0-9a-f]{6}$/i.test(colour) ? `${colour}29` : "var(--qn-surface3)";
  const id = String(task.id);
  return (
    <button
      type="button"
      className={box.height < 40 ? "qm-block qm-block--line" : "qm-block"}
      data-sched-block={id}
      style={{ top: box.top, height: box.height, borderLeftColor: colour, background: fill, opacity: done ? 0.55 : 1 }}
      onClick={() => onOpen(id)}
    >
      <span className={done ? "qm-block__title qm-done" : "qm-block__title"}>{String(task.title ?? "")}</span>
      <span className="qm-block__time">
        {formatClock(s)} – {formatClock(e)}
      </span>
    </button>
  );
});

export interface DaySchedulePanelProps {
  tasks: readonly Rec[];
  projects: readonly Rec[];
  capacityOf: CapacityOf;
  onOpen: (id: string) => void;
}

export function DaySchedulePanel({ tasks, projects, capacityOf, onOpen }: DaySchedulePanelProps) {
  const [offset, setOffset] = useState(0);
  const now = useMinute();
  const day = addDayKey(todayKey(), offset);
  const blocks = useMemo(() => {
    const out: ScheduleBlock[] = [];
    for (const task of tasks) {
      const time = timeOnDay(task, day, capacityOf);
      if (time) out.push({ task, s: time.s, e: time.e });
    }
    return out.sort((a, b) => a.s - b.s);
  }, [tasks, day, capacityOf]);
  const { first, last } = scheduleSpan(blocks);
  const at = new Date(now);
  const nowMin = at.getHours() * 60 + at.getMinutes();
  const showNow = offset === 0 && at.getHours() >= first && at.getHours() <= last;
  const weekday = t(`weekday.${weekdayOfKey(day) + 1}`).slice(0, 2).toLowerCase();
  return (
    <aside className="qm-sched" data-today-schedule>
      <header className="qm-sched__head">
        <span className="qm-sched__title">{t("today.sched")}</span>
        <button type="button" className="qm-sched__step" title={t("today.sched.prev")} onClick={() => setOffset((o) => o - 1)}>
          ‹
        </button>
        <button type="button" className="qm-sched__day" title={t("date.today")} onClick={() => setOffset(0)} data-sched-day={day}>
          {weekday}, {parseDayKey(day).getDate()}
        </button>
        <button type="button" className="qm-sched__step" title={t("today.sched.next")} onClick={() => setOffset((o) => o + 1)}>
          ›
        </button>
      </header>
      <div className="qm-sched__grid" style={{ height: (last - first) * HOUR_PX + 24 }}>
        {Array.from({ length: last - first + 1 }, (_, i) => (
          <div key={i} className="qm-sched__hour" style={{ top: i * HOUR_PX + TOP_PX }}>
            <span>{String(first + i).padStart(2, "0")}:00</span>
          </div>
        ))}
        {blocks.map((b) => (
          <ScheduleBlockButton key={String(b.task.id)} task={b.task} s={b.s} e={b.e} first={first} day={day} projects={projects} onOpen={onOpen} />
        ))}
        {showNow && (
          <div className="qm-sched__now" style={{ top: (nowMin / 60 - first) * HOUR_PX + TOP_PX }}>
            <span />
          </div>
        )}
      </div>
    </aside>
  );
}
