// The timed part of the week: 07:00 to 23:00, one column a day, each timed
// occurrence a block laid side by side with the blocks it overlaps.
import { memo, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { flushSync } from "react-dom";
import { playBlip } from "../../frame";
import { slotLabels, slotPlace, taskSlots } from "../../core/model/slotEdits";
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { formatClock, isRepeating, isTaskDoneOn } from "../../core/model/schedule";
import type { ClickOpen } from "./clickOpenProps";
import { rowColour } from "./SomedayCard";
import {
  bladeEdit,
  blockMovePatch,
  blockResizePatch,
  columnBlocks,
  edgeZone,
  FIRST_MIN,
  GUTTER_PX,
  HOUR_PX,
  LAST_MIN,
  minuteTop,
  movedBlockStart,
  newRange,
  pointerColumn,
  pointerMinute,
  resizedBottom,
  resizedTop,
  slotMoveEdit,
  slotResizeEdit,
  stretchedEnd,
  type GridBlock,
} from "./timeGridModel";
import type { WeekOccurrences } from "./weekOccurrences";

/** What the grid's gestures hand to the manage area. */
export interface TimeGridEdits {
  onCreateTimed(day: string, startMin: number, endMin: number, rect: DOMRect): void;
  onUpdateTimed(id: string, patch: Rec): void;
  onSlotEdit(id: string, patch: Rec, label: string): void;
  onAttachFiles(id: string, files: File[]): void;
}

type Gesture =
  | { kind: "create"; col: number; a: number; b: number; moved: boolean }
  | { kind: "move"; block: GridBlock; grab: number; origin: number; col: number; start: number; moved: boolean }
  | { kind: "resize"; block: GridBlock; top: boolean; col: number; a: number; b: number };

export interface TimeGridProps extends TimeGridEdits {
  /** The shown week's tasks by day; its days are the grid's columns. */
  week: WeekOccurrences;
  projects: readonly Rec[];
  today: string;
  selTaskId: string | null;
  blade: boolean;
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

export function TimeGrid(props: TimeGridProps) {
  const { week, projects, today, selTaskId, blade, clicks, onCtx } = props;
  const { days } = week;
  const scroller = useRef<HTMLDivElement>(null);
  const inner = useRef<HTMLDivElement>(null);
  const [gesture, setGesture] = useState<Gesture | null>(null);
  const [fileOver, setFileOver] = useState<string | null>(null);
  const live = useRef<Gesture | null>(null);
  const set = (g: Gesture | null) => {
    live.current = g;
    setGesture(g);
  };
  const pointer = (e: MouseEvent) => {
    const box = inner.current!.getBoundingClientRect();
    return { col: pointerColumn(e.clientX - box.left, (box.width - GUTTER_PX) / 7), minute: pointerMinute(e.clientY - box.top) };
  };
  const pressEmpty = (e: MouseEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("[data-block]")) return;
    const at = pointer(e);
    set({ kind: "create", col: at.col, ...newRange(at.minute), moved: false });
  };
  const pressBlock = (e: MouseEvent, block: GridBlock, col: number) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    const at = pointer(e);
    const id = String(block.task.id);
    if (blade && block.slot) {
      const edit = bladeEdit(block.task, block.slot.id, at.minute, days[col]!);
      if (edit) {
        playBlip("down");
        props.onSlotEdit(id, edit.patch as Rec, edit.label);
      }
      return;
    }
    const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
    const zone = edgeZone(box.height);
    const y = e.clientY - box.top;
    if (!blade && (y < zone || y > box.height - zone)) {
      set({ kind: "resize", block, top: y < zone, col, a: block.s, b: block.e });
      return;
    }
    playBlip("up");
    set({ kind: "move", block, grab: at.minute - block.s, origin: col, col, start: block.s, moved: false });
  };
  // A move is drawn in the task of its event, so the frame that follows shows it.
  const drag = (e: MouseEvent) => flushSync(() => follow(e));
  const follow = (e: MouseEvent) => {
    const g = live.current;
    if (!g) return;
    const at = pointer(e);
    if (g.kind === "create") set({ ...g, col: at.col, b: stretchedEnd(g.a, at.minute), moved: true });
    else if (g.kind === "resize") set(g.top ? { ...g, a: resizedTop(g.b, at.minute) } : { ...g, b: resizedBottom(g.a, at.minute) });
    else {
      const start = movedBlockStart(at.minute, g.grab, g.block.e - g.block.s);
      set({ ...g, col: at.col, start, moved: g.moved || start !== g.block.s || at.col !== g.origin });
    }
  };
  const release = (e: MouseEvent) => {
    const g = live.current;
    if (!g) return;
    set(null);
    const id = g.kind === "create" ? "" : String(g.block.task.id);
    if (g.kind === "create") {
      if (!g.moved) return;
      playBlip("down");
      const box = inner.current!.getBoundingClientRect();
      const w = (box.width - GUTTER_PX) / 7;
      const rect = new DOMRect(box.left + GUTTER_PX + g.col * w, box.top + minuteTop(g.a), w, minuteTop(g.b) - minuteTop(g.a));
      props.onCreateTimed(days[g.col]!, g.a, g.b, rect);
    } else if (g.kind === "resize") {
      if (g.a === g.block.s && g.b === g.block.e) return;
      playBlip("down");
      const { task, slot } = g.block;
      if (slot) {
        const edit = slotResizeEdit(task, slot.id, g.a, g.b);
        props.onSlotEdit(id, edit.patch as Rec, edit.label);
      } else props.onUpdateTimed(id, blockResizePatch(task, days[g.col]!, g.a, g.b));
    } else if (g.moved) {
      playBlip("down");
      const { task, slot } = g.block;
      const duration = g.block.e - g.block.s;
      if (slot) {
        const edit = slotMoveEdit(task, slot.id, days[g.col]!, g.start, duration, e.altKey);
        if (edit) props.onSlotEdit(id, edit.patch as Rec, edit.label);
      } else props.onUpdateTimed(id, blockMovePatch(task, days[g.origin]!, g.col - g.origin, g.start, duration));
    }
  };
  // A gesture redraws its preview alone: the blocks of a column change only with the tasks.
  const columns = useMemo(() => week.days.map((day, i) => columnBlocks(week.byDay[i]!, day)), [week]);
  const handlers = useRef<BlockHandlers>(null!);
  handlers.current = { pressBlock, clicks, onCtx, setFileOver, onAttachFiles: props.onAttachFiles };
  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = minuteTop(8 * 60);
  }, []);
  const nowMin = new Date().getHours() * 60 + new Date().getMinutes();
  return (
    <div className="qm-grid" ref={scroller} data-time-grid>
      <div
        className={blade ? "qm-grid__inner qm-grid__inner--blade" : "qm-grid__inner"}
        ref={inner}
        style={{ height: minuteTop(LAST_MIN), gridTemplateColumns: `${GUTTER_PX}px repeat(7, 1fr)` }}
        onMouseDown={pressEmpty}
        onMouseMove={drag}
        onMouseUp={release}
        onMouseLeave={release}
      >
        <div className="qm-grid__gutter">
          {HOURS.map((h) => (
            <span key={h} className="qm-grid__hour" style={{ top: (h - FIRST_MIN / 60) * HOUR_PX }}>
              {formatClock(h * 60)}
            </span>
          ))}
        </div>
        {days.map((day, col) => (
          <div key={day} className={day === today ? "qm-grid__col qm-grid__col--today" : "qm-grid__col"} data-grid-day={day}>
            {gesture && gesture.col === col && <GesturePreview gesture={gesture} />}
            <ColumnBlocks day={day} col={col} blocks={columns[col]!} projects={projects} selTaskId={selTaskId} fileOver={fileOver} handlers={handlers} />
            {day === today && nowMin >= FIRST_MIN && nowMin <= LAST_MIN && <div className="qm-grid__now" style={{ top: minuteTop(nowMin) }} />}
          </div>
        ))}
      </div>
    </div>
  );
}

function GesturePreview({ gesture }: { gesture: Gesture }) {
  const [a, b] =
    gesture.kind === "move" ? [gesture.start, gesture.start + gesture.block.e - gesture.block.s] : [gesture.a, gesture.b];
  if (gesture.kind === "move" && !gesture.moved) return null;
  return (
    <div className="qm-grid__preview" data-block="1" style={{ top: minuteTop(a), height: minuteTop(b) - minuteTop(a) }}>
      {formatClock(a)}–{formatClock(b)}
    </div>
  );
}

interface BlockHandlers {
  pressBlock(e: MouseEvent, block: GridBlock, col: number): void;
  clicks(id: string): ClickOpen;
  onCtx(e: MouseEvent, task: Rec, day: string | null, slotId: string | null): void;
  setFileOver(update: (key: string | null) => string | null): void;
  onAttachFiles(id: string, files: File[]): void;
}

const ColumnBlocks = memo(function ColumnBlocks({ day, col, blocks, projects, selTaskId, fileOver, handlers }: {
  day: string;
  col: number;
  blocks: readonly GridBlock[];
  projects: readonly Rec[];
  selTaskId: string | null;
  fileOver: string | null;
  handlers: { readonly current: BlockHandlers };
}) {
  return (
    <>
      {blocks.map((block) => {
        const id = String(block.task.id);
        const text = blockText(block);
        const done = isTaskDoneOn(block.task, day);
        const outlined = selTaskId === id && taskSlots(block.task).length > 1;
        const key = `${id}:${block.slot?.id ?? ""}:${block.s}`;
        return (
          <div
            key={key}
            className={["qm-grid__block", done ? "qm-grid__block--done" : "", outlined || fileOver === key ? "qm-grid__block--sel" : ""].join(" ")}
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
            onMouseDown={(e) => handlers.current.pressBlock(e, block, col)}
            onDragOver={(e) => {
              if (!e.dataTransfer.types.includes("Files")) return;
              e.preventDefault();
              handlers.current.setFileOver(() => key);
            }}
            onDragLeave={() => handlers.current.setFileOver((k) => (k === key ? null : k))}
            onDrop={(e) => {
              handlers.current.setFileOver(() => null);
              if (e.dataTransfer.files.length === 0) return;
              e.preventDefault();
              e.stopPropagation();
              handlers.current.onAttachFiles(id, [...e.dataTransfer.files]);
            }}
            onContextMenu={(e) => handlers.current.onCtx(e, block.task, day, block.slot?.id ?? null)}
            onClick={() => handlers.current.clicks(id).onClick()}
            onDoubleClick={() => handlers.current.clicks(id).onDoubleClick()}
          >
            <div data-block="1">{text.head}</div>
            <div data-block="1" className="qm-grid__times">
              {text.times}
            </div>
          </div>
        );
      })}
    </>
  );
});
