// The timed part of the week: 07:00 to 23:00, one column a day, each timed
// occurrence a block laid side by side with the blocks it overlaps.
import { useEffect, useRef, type MouseEvent } from "react";
import { slotLabels, slotPlace } from "../../core/model/slotEdits";
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { formatClock, isRepeating, isTaskDoneOn, type CapacityOf } from "../schedule";
import type { ClickOpen } from "./clickOpenProps";
import { rowColour } from "./SomedayCard";
import { columnBlocks, FIRST_MIN, GUTTER_PX, HOUR_PX, LAST_MIN, minuteTop, type GridBlock } from "./timeGridModel";

export interface TimeGridProps {
  days: readonly string[];
  tasks: readonly Rec[];
  projects: readonly Rec[];
  capOf: CapacityOf;
  today: string;
  selTaskId: string | null;
  clicks(id: string): ClickOpen;
  onCtx(e: MouseEvent, task: Rec, day: string | null, slotId: string | null): void;
}

const HOURS = Array.from({ length: (LAST_MIN - FIRST_MIN) / 60 + 1 }, (_, i) => FIRST_MIN / 60 + i);

function blockText(block: GridBlock): { head: string; times: string; tip: string | undefined } {
  const { task, slot } = block;
  const head = `${task.meeting === true ? "📞 " : ""}${task.gcalImported === true ? "⇩ " : ""}${String(task.title ?? "")}`;
  const place = slot ? slotPlace(task, slot.id) : null;
  const mark = isRepeating(task) ? " ↻" : typeof task.endDate === "string" && task.endDate ? " ⇄" : "";
  const times = `${formatClock(block.s)} – ${formatClock(block.e)}${place ? ` · ${t("slot.no_of", { v0: place.n, v1: place.of })}` : ""}${mark}`;
  const labels = slotLabels(task);
  return { head, times, tip: labels.length >= 2 ? `${t("slot.plan_tip")}\n${labels.join("\n")}` : undefined };
}

export function TimeGrid({ days, tasks, projects, capOf, today, selTaskId, clicks, onCtx }: TimeGridProps) {
  const scroller = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = minuteTop(8 * 60);
  }, []);
  const nowMin = new Date().getHours() * 60 + new Date().getMinutes();
  return (
    <div className="qm-grid" ref={scroller} data-time-grid>
      <div className="qm-grid__inner" style={{ height: minuteTop(LAST_MIN), gridTemplateColumns: `${GUTTER_PX}px repeat(7, 1fr)` }}>
        <div className="qm-grid__gutter">
          {HOURS.map((h) => (
            <span key={h} className="qm-grid__hour" style={{ top: (h - FIRST_MIN / 60) * HOUR_PX }}>
              {formatClock(h * 60)}
            </span>
          ))}
        </div>
        {days.map((day) => (
          <div key={day} className={day === today ? "qm-grid__col qm-grid__col--today" : "qm-grid__col"} data-grid-day={day}>
            {columnBlocks(tasks, day, capOf).map((block) => {
              const id = String(block.task.id);
              const text = blockText(block);
              const done = isTaskDoneOn(block.task, day);
              const outlined = selTaskId === id && (block.slot !== null || block.task.slots !== undefined);
              return (
                <div
                  key={`${id}:${block.slot?.id ?? ""}:${block.s}`}
                  className={["qm-grid__block", done ? "qm-grid__block--done" : "", outlined ? "qm-grid__block--sel" : ""].join(" ")}
                  style={{
                    top: minuteTop(block.s),
                    height: Math.max(12, minuteTop(block.e) - minuteTop(block.s)),
                    left: `${(block.col / block.cols) * 100}%`,
                    width: `${100 / block.cols}%`,
                    background: rowColour(block.task, projects.find((p) => p.id === block.task.projectId)),
                  }}
                  title={text.tip}
                  data-block="1"
                  data-slot={block.slot?.id}
                  onContextMenu={(e) => onCtx(e, block.task, day, block.slot?.id ?? null)}
                  {...clicks(id)}
                >
                  <div data-block="1">{text.head}</div>
                  <div data-block="1" className="qm-grid__times">
                    {text.times}
                  </div>
                </div>
              );
            })}
            {day === today && nowMin >= FIRST_MIN && nowMin <= LAST_MIN && <div className="qm-grid__now" style={{ top: minuteTop(nowMin) }} />}
          </div>
        ))}
      </div>
    </div>
  );
}
