// A Gantt chart of one to six months: project rows on top, task bars in
// lanes below; drag on empty space creates, a bar moves, its edge stretches.
import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type MouseEvent, type PointerEvent as ReactPointerEvent, type WheelEvent } from "react";
import { flushSync } from "react-dom";
import { dayMonthText, monthName, parseDayKey, todayKey } from "../../core/days";
import type { Rec } from "../../core/model/types";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { t } from "../../core/texts";
import { playBlip } from "../../frame";
import { taskColour } from "../rows/TaskMarks";
import { formatClock, type CapacityOf } from "../../core/model/schedule";
import { useSpaceToWindowBottom } from "./useSpaceToWindowBottom";
import {
  dayAtIndex,
  dayIndex,
  movedStart,
  movePatch,
  projectRows,
  stretchPatch,
  barsIn,
  barWindow,
  taskBars,
  type ProjectRow,
  timelineRange,
  zoomStep,
  ZOOM_MAX,
  ZOOM_MIN,
  type TaskBar,
  type TimelineRange,
} from "./timelineModel";
import "./views.css";

export interface TimelineViewProps {
  cursor: Date;
  setCursor(at: Date): void;
  tasks: readonly Rec[];
  projects: readonly Rec[];
  capacityOf: CapacityOf;
  openClicks: number;
  onOpen(id: string): void;
  onSelectTask(id: string): void;
  onCtx(e: MouseEvent, task: Rec): void;
  onUpdate(id: string, patch: Rec): void;
  onCreate(first: string, last: string): void;
  onPickProject(id: string): void;
}

const MONTHS = [1, 2, 3, 6] as const;
const HEAD = 34;
const PROJECT_ROW = 26;
const EDGE = 9;
const DOUBLE_MS = 400;
const HEIGHT_MIN = 160;
const HEIGHT_MAX = 4000;
// Without a stored height the chart runs down to the window's bottom, above the handle and the hint.
const BOTTOM_MARGIN = 56;
const BOTTOM_LEAST = 200;
// Bars are drawn this far beyond the scrolled view, so a short scroll shows no gap; before the chart is measured a wide screen is assumed.
const AHEAD = 600;
const UNMEASURED_WIDTH = 2400;

type Drag =
  | { kind: "create"; lane: number; from: number; to: number }
  | { kind: "move"; bar: TaskBar; offset: number; start: number; moved: boolean }
  | { kind: "stretch"; bar: TaskBar; end: number; moved: boolean };

export function TimelineView(props: TimelineViewProps) {
  const { cursor, setCursor, tasks, projects, capacityOf } = props;
  const [months, setMonths] = useState<(typeof MONTHS)[number]>(1);
  const [zoom, setZoom] = useState(1);
  const [finished, setFinished] = useState(false);
  const [full, setFull] = useState(false);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [height, setHeight] = useState(() => (typeof getUiPrefs().ganttH === "number" ? (getUiPrefs().ganttH as number) : 0));
  const lastClick = useRef<{ id: string; at: number } | null>(null);
  const chart = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const toBottom = useSpaceToWindowBottom(scroller, BOTTOM_MARGIN, BOTTOM_LEAST, full);
  const range = useMemo(() => timelineRange(cursor, months), [cursor, months]);
  const { bars, lanes } = useMemo(() => taskBars(tasks, range), [tasks, range]);
  const rows = useMemo(() => projectRows(projects, tasks, range, finished), [projects, tasks, range, finished]);
  const width = Math.max(1000, Math.round(range.days * 26 * zoom));
  const dayW = width / range.days;
  const laneH = Math.round(40 * Math.min(zoom, 1.6));
  const rowsH = rows.length > 0 ? rows.length * PROJECT_ROW + 10 : 0;
  const contentH = HEAD + rowsH + lanes * laneH + 24;
  const shownH = height > 0 ? height : toBottom;
  const today = todayKey();
  const todayIndex = dayIndex(range, today);

  const [view, setView] = useState({ top: 0, left: 0, height: 0, width: 0 });
  const measure = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    setView((v) =>
      v.top === el.scrollTop && v.left === el.scrollLeft && v.height === el.clientHeight && v.width === el.clientWidth
        ? v
        : { top: el.scrollTop, left: el.scrollLeft, height: el.clientHeight, width: el.clientWidth },
    );
  }, []);
  useLayoutEffect(() => {
    measure();
    const el = scroller.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    return () => watch.disconnect();
  }, [measure]);
  const win = barWindow(
    { top: view.top, left: view.left, height: view.height > 0 ? view.height : shownH, width: view.width > 0 ? view.width : UNMEASURED_WIDTH },
    HEAD + rowsH,
    laneH,
    dayW,
    AHEAD,
  );
  const [l0, l1] = win.lanes;
  const [d0, d1] = win.days;
  const inView = useMemo(() => barsIn(bars, { lanes: [l0, l1], days: [d0, d1] }), [bars, l0, l1, d0, d1]);

  const dayAt = (clientX: number) => {
    const left = chart.current?.getBoundingClientRect().left ?? 0;
    return Math.min(range.days - 1, Math.max(0, Math.floor(((clientX - left) / width) * range.days)));
  };
  const laneAt = (clientY: number) => {
    const top = chart.current?.getBoundingClientRect().top ?? 0;
    return Math.min(lanes - 1, Math.max(0, Math.floor((clientY - top - HEAD - rowsH) / laneH)));
  };

  // One gesture at a time: the pointer's moves and release are followed on the window.
  const follow = (first: Drag, onMove: (d: Drag, e: PointerEvent) => Drag, onEnd: (d: Drag) => void) => {
    let current = first;
    setDrag(first);
    // A move is drawn in the task of its event, so the frame that follows shows it.
    const move = (e: PointerEvent) => {
      current = onMove(current, e);
      flushSync(() => setDrag(current));
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      setDrag(null);
      onEnd(current);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const clickBar = (id: string) => {
    const now = Date.now();
    const last = lastClick.current;
    if (props.openClicks === 1 || (last && last.id === id && now - last.at < DOUBLE_MS)) {
      lastClick.current = null;
      props.onOpen(id);
      return;
    }
    lastClick.current = { id, at: now };
    props.onSelectTask(id);
  };

  const startOnChart = (e: ReactPointerEvent) => {
    if (e.button !== 0 || e.target !== e.currentTarget) return;
    const day = dayAt(e.clientX);
    follow(
      { kind: "create", lane: laneAt(e.clientY), from: day, to: day },
      (d, ev) => (d.kind === "create" ? { ...d, to: dayAt(ev.clientX) } : d),
      (d) => {
        if (d.kind !== "create") return;
        props.onCreate(dayAtIndex(range, Math.min(d.from, d.to)), dayAtIndex(range, Math.max(d.from, d.to)));
      },
    );
  };

  const startOnBar = (e: ReactPointerEvent<HTMLDivElement>, bar: TaskBar) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    const id = String(bar.task.id);
    const onEdge = e.target instanceof Element && e.target.closest("[data-gantt-edge]") !== null;
    playBlip("up");
    if (onEdge) {
      follow(
        { kind: "stretch", bar, end: bar.e, moved: false },
        (d, ev) => (d.kind === "stretch" ? { ...d, end: Math.max(bar.s, dayAt(ev.clientX)), moved: true } : d),
        (d) => {
          if (d.kind !== "stretch" || !d.moved) return clickBar(id);
          playBlip("down");
          props.onUpdate(id, stretchPatch(bar.task, range, bar, d.end));
        },
      );
      return;
    }
    const offset = dayAt(e.clientX) - bar.s;
    follow(
      { kind: "move", bar, offset, start: bar.s, moved: false },
      (d, ev) => {
        if (d.kind !== "move") return d;
        const start = movedStart(range, bar, dayAt(ev.clientX), offset);
        return { ...d, start, moved: d.moved || start !== bar.s };
      },
      (d) => {
        if (d.kind !== "move" || !d.moved) return clickBar(id);
        playBlip("down");
        props.onUpdate(id, movePatch(bar.task, range, bar, d.start));
      },
    );
  };

  const onWheel = (e: WheelEvent) => {
    if (!e.ctrlKey && !e.metaKey) return;
    e.preventDefault();
    const box = scroller.current;
    const left = chart.current?.getBoundingClientRect().left ?? 0;
    const next = zoomStep(zoom, e.deltaY < 0 ? 1.12 : 1 / 1.12);
    const ratio = (e.clientX - left) / width;
    setZoom(next);
    if (box) {
      const nextW = Math.max(1000, Math.round(range.days * 26 * next));
      box.scrollLeft += ratio * (nextW - width);
    }
  };

  const startResize = (e: ReactPointerEvent) => {
    e.preventDefault();
    const y0 = e.clientY;
    const h0 = scroller.current?.getBoundingClientRect().height ?? shownH;
    let h = h0;
    const move = (ev: PointerEvent) => {
      h = Math.min(HEIGHT_MAX, Math.max(HEIGHT_MIN, Math.round(h0 + ev.clientY - y0)));
      setHeight(h);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      patchUiPrefs({ ganttH: h });
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const last = parseDayKey(dayAtIndex(range, range.days - 1));
  const title = `${monthName(cursor.getMonth() + 1)}${months > 1 ? ` — ${monthName(last.getMonth() + 1)}` : ""} ${last.getFullYear()}`;
  const barAt = (bar: TaskBar) => {
    if (drag?.kind === "move" && drag.bar.task.id === bar.task.id) return { s: drag.start, e: drag.start + (bar.e - bar.s), lifted: true };
    if (drag?.kind === "stretch" && drag.bar.task.id === bar.task.id) return { s: bar.s, e: drag.end, lifted: true };
    return { s: bar.s, e: bar.e, lifted: false };
  };

  // A drag redraws the bar it lifts alone; the others change only with the tasks and the layout.
  const layout = useMemo<BarLayout>(
    () => ({ days: range.days, dayW, top: HEAD + rowsH, laneH, zoom, projects }),
    [range.days, dayW, rowsH, laneH, zoom, projects],
  );
  const handlers = useRef<BarHandlers>(null!);
  handlers.current = { startOnBar, onCtx: props.onCtx, onPickProject: props.onPickProject };
  // The lifted bar stays drawn wherever the pointer takes it.
  const lifted = drag?.kind === "move" || drag?.kind === "stretch" ? drag.bar : null;
  const drawn = lifted && !inView.some((b) => b.task.id === lifted.task.id) ? [...inView, lifted] : inView;

  return (
    <div className={full ? "qm-gantt qm-gantt--full" : "qm-gantt"} data-timeline-view data-timeline-from={range.from} data-timeline-days={range.days} data-gantt-zoom={zoom}>
      <header className="qm-view__head">
        <h2>{title}</h2>
        <span className="qm-gantt__tools">
          {MONTHS.map((m) => (
            <button key={m} type="button" className={m === months ? "qm-chip qm-chip--on" : "qm-chip"} data-gantt-months={m} onClick={() => setMonths(m)}>
              {t(`range.${m}m`)}
            </button>
          ))}
          <span className="qm-gantt__zoom">
            <button type="button" className="qm-btn" data-gantt-zoom-out onClick={() => setZoom((z) => Math.max(ZOOM_MIN, Math.round((z - 0.25) * 100) / 100))}>
              −
            </button>
            <span>{Math.round(zoom * 100)}%</span>
            <button type="button" className="qm-btn" data-gantt-zoom-in onClick={() => setZoom((z) => Math.min(ZOOM_MAX, Math.round((z + 0.25) * 100) / 100))}>
              +
            </button>
          </span>
          <label className="qm-gantt__check" title={t("proj.show_done.tip")}>
            <input type="checkbox" checked={finished} onChange={(e) => setFinished(e.target.checked)} /> {t("proj.finished")}
          </label>
          <button type="button" className="qm-btn" data-gantt-full onClick={() => setFull((x) => !x)}>
            {full ? t("common.exit") : t("common.fullscreen")}
          </button>
          <button type="button" className="qm-btn" onClick={() => setCursor(new Date(cursor.getFullYear(), cursor.getMonth() - 1, 1))}>
            ‹
          </button>
          <button type="button" className="qm-btn" onClick={() => setCursor(new Date())}>
            {t("date.today")}
          </button>
          <button type="button" className="qm-btn" data-gantt-next onClick={() => setCursor(new Date(cursor.getFullYear(), cursor.getMonth() + 1, 1))}>
            ›
          </button>
        </span>
      </header>
      <div className="qm-gantt__frame">
      <div ref={scroller} className="qm-gantt__scroll" style={{ height: shownH }} data-gantt-height={shownH} data-gantt-drawn={drawn.length} onWheel={onWheel} onScroll={measure}>
        <div ref={chart} className="qm-gantt__chart" style={{ width, height: Math.max(contentH, shownH - 2) }} data-gantt-chart onPointerDown={startOnChart}>
          <DayColumns range={range} dayW={dayW} todayIndex={todayIndex} capacityOf={capacityOf} />
          <ProjectLines rows={rows} dayW={dayW} today={today} handlers={handlers} />
          {drawn.map((bar) => {
            const at = barAt(bar);
            return <GanttBar key={String(bar.task.id)} bar={bar} s={at.s} e={at.e} lifted={at.lifted} layout={layout} handlers={handlers} />;
          })}
          {drag?.kind === "create" && (
            <div
              className="qm-gantt__new"
              style={{ left: Math.min(drag.from, drag.to) * dayW, width: (Math.abs(drag.to - drag.from) + 1) * dayW, top: HEAD + rowsH + drag.lane * laneH + 3, height: laneH - 6 }}
            >
              {Math.abs(drag.to - drag.from) + 1} {t("time.days")}
            </div>
          )}
        </div>
      </div>
      </div>
      <div
        className="qm-gantt__resize"
        title={t("gantt.resize.tip")}
        data-gantt-resize
        onPointerDown={startResize}
        onDoubleClick={() => {
          setHeight(0);
          patchUiPrefs({ ganttH: 0 });
        }}
      />
      <p className="qm-view__hint">{t("timeline.hint")}</p>
    </div>
  );
}

interface BarLayout {
  days: number;
  dayW: number;
  top: number;
  laneH: number;
  zoom: number;
  projects: readonly Rec[];
}

interface BarHandlers {
  startOnBar(e: ReactPointerEvent<HTMLDivElement>, bar: TaskBar): void;
  onCtx(e: MouseEvent, task: Rec): void;
  onPickProject(id: string): void;
}

// The day columns and the project lines change with the range and the tasks, never with a drag.
const DayColumns = memo(function DayColumns({ range, dayW, todayIndex, capacityOf }: { range: TimelineRange; dayW: number; todayIndex: number; capacityOf: CapacityOf }) {
  return (
    <>
      {Array.from({ length: range.days }, (_, i) => {
        const day = dayAtIndex(range, i);
        const first = day.endsWith("-01");
        const cls = ["qm-gantt__day", capacityOf(day) === 0 ? "qm-gantt__day--off" : "", first ? "qm-gantt__day--first" : ""].filter(Boolean).join(" ");
        return (
          <div key={day} className={cls} style={{ left: i * dayW, width: dayW }}>
            <span className={i === todayIndex ? "qm-gantt__num qm-gantt__num--today" : "qm-gantt__num"}>
              {first ? `${monthName(Number(day.slice(5, 7))).slice(0, 3)} ` : ""}
              {Number(day.slice(8, 10))}
            </span>
          </div>
        );
      })}
      {todayIndex >= 0 && todayIndex < range.days && <div className="qm-gantt__today" style={{ left: (todayIndex + 0.5) * dayW }} />}
    </>
  );
});

const ProjectLines = memo(function ProjectLines({ rows, dayW, today, handlers }: { rows: ProjectRow[]; dayW: number; today: string; handlers: { readonly current: BarHandlers } }) {
  return rows.map((r, i) => {
    const colour = typeof r.project.color === "string" ? r.project.color : "var(--qn-amber)";
    const deadline = typeof r.project.deadline === "string" && r.project.deadline ? r.project.deadline : null;
    const late = deadline !== null && deadline < today && r.done < r.total;
    const name = String(r.project.name ?? "");
    return (
      <div
        key={String(r.project.id)}
        className="qm-gantt__proj"
        style={{ left: r.s * dayW, width: (r.e - r.s + 1) * dayW, top: HEAD + i * PROJECT_ROW, borderColor: late ? "var(--qn-danger)" : colour }}
        title={t("timeline.project_line", { v0: name, v1: r.done, v2: r.total, v3: deadline ? t("task.deadline_at", { v0: dayMonthText(deadline) }) : "" })}
        data-gantt-project={String(r.project.id)}
        onPointerDown={(e) => e.stopPropagation()}
        onClick={() => handlers.current.onPickProject(String(r.project.id))}
      >
        <span className="qm-gantt__fill" style={{ width: `${(r.done / r.total) * 100}%`, background: colour }} />
        <span className="qm-dot" style={{ background: colour }} />
        <span style={{ color: colour }}>{name}</span>
        <span className="qm-gantt__count">
          {r.done}/{r.total}
          {deadline ? t("task.due", { v0: dayMonthText(deadline) }) : ""}
        </span>
      </div>
    );
  });
});

type BarProps = { layout: BarLayout; handlers: { readonly current: BarHandlers } };

const GanttBar = memo(function GanttBar({ bar, s: from, e: to, lifted, layout, handlers }: BarProps & { bar: TaskBar; s: number; e: number; lifted: boolean }) {
  const { dayW, laneH, zoom } = layout;
  const s = Math.max(0, from);
  const e = Math.min(layout.days - 1, to);
  const project = layout.projects.find((p) => p.id === bar.task.projectId);
  const colour = taskColour(bar.task, project) ?? "#F2A33C";
  const done = bar.task.done === true;
  const multi = bar.e > bar.s;
  const start = typeof bar.task.startMin === "number" ? bar.task.startMin : null;
  const estimate = typeof bar.task.estimate === "number" ? bar.task.estimate : null;
  return (
    <div
      className={["qm-gantt__bar", done ? "qm-gantt__bar--done" : "", lifted ? "qm-gantt__bar--lifted" : ""].filter(Boolean).join(" ")}
      style={{
        left: s * dayW + 1,
        width: Math.max(4, (e - s + 1) * dayW - 2),
        top: layout.top + bar.lane * laneH + 3,
        height: laneH - 6,
        borderColor: colour,
        background: `${colour}${done ? "16" : "2b"}`,
        fontSize: Math.min(15, 12 * Math.max(zoom, 0.9)),
      }}
      data-task-id={String(bar.task.id)}
      data-gantt-bar={`${from}:${to}`}
      onPointerDown={(ev) => handlers.current.startOnBar(ev, bar)}
      onContextMenu={(ev) => handlers.current.onCtx(ev, bar.task)}
    >
      <span className={done ? "qm-gantt__title qm-done" : "qm-gantt__title"}>
        {bar.task.meeting === true ? "📞 " : ""}
        {bar.task.gcalImported === true ? "⇩ " : ""}
        {String(bar.task.title ?? "")}
      </span>
      <span className="qm-gantt__meta">
        {start !== null ? `${formatClock(start)} · ` : ""}
        {estimate !== null ? `${estimate}${t("unit.hour_short")}${multi ? t("time.per_day") : ""}` : ""}
      </span>
      <span className="qm-gantt__edge" style={{ width: EDGE }} data-gantt-edge />
    </div>
  );
});
