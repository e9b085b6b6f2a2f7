// The phone-like layout of the manage area for a narrow window: one day,
// the next two weeks, a month heat map of the load and the undated tasks,
// with a short sheet for a new task. It reads and reports; it edits nothing.
import { useMemo, useState, type ReactNode } from "react";
import { addDayKey, dayKey, dayMonthText, daysBetween, monthName, weekdayOfKey, weekdayShort } from "../../core/days";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { projectFullName, subProjects, topProjects } from "../../core/model/projectTree";
import { WindowedList } from "../../frame";
import { filteredTasks, hoursByDay as sumHours } from "../areaModel";
import { formatClock, isTaskDoneOn, isUndated, taskOccursOn, taskTimeOn, type CapacityOf } from "../../core/model/schedule";
import { dayLists, heatColour, monthCells, rowDay } from "./compactModel";
import { QuickTaskSheet } from "./QuickTaskSheet";
import "./compact.css";

type Tab = "today" | "days" | "cal" | "list";

/** One line of a list tab: every line is one height, so only the lines in view are drawn. */
type Line =
  | { kind: "head"; text: string; late?: boolean; count?: number }
  | { kind: "dash" }
  | { kind: "row"; task: Rec; day: string | null; times: boolean };
const LINE_HEIGHT = 56;

export interface CompactManageProps {
  data: KestrixDocument;
  streak: number;
  pomoBadge: ReactNode;
  filterProject: string | null;
  setFilterProject(id: string | null): void;
  capacityOf: CapacityOf;
  hoursByDay: Readonly<Record<string, number>>;
  onToggle(id: string, day: string | null): void;
  onOpen(id: string): void;
  onAdd(fields: Rec): void;
  onDesktop(): void;
  onSettings(): void;
  /** Drawn on the settings button (the unread support dot). */
  settingsMark?: React.ReactNode;
}

const round1 = (h: number): number => Math.round(h * 10) / 10;
const nameOf = (projects: readonly Rec[], id: unknown): string => String(projects.find((p) => p.id === id)?.name ?? "");

function Row({ task, day, times, projects, onToggle, onOpen }: {
  task: Rec;
  day: string | null;
  times: boolean;
  projects: readonly Rec[];
  onToggle(id: string, day: string | null): void;
  onOpen(id: string): void;
}) {
  const done = day ? isTaskDoneOn(task, day) : task.done === true;
  const w = times && day ? taskTimeOn(task, day) : null;
  const meta = [
    w ? `${formatClock(w.s)}–${formatClock(w.e)}` : "",
    task.projectId ? nameOf(projects, task.projectId) : "",
    Number(task.estimate) > 0 ? `${Number(task.estimate)}${t("unit.hour_short")}` : "",
    task.important === true ? t("task.important_lc") : "",
  ].filter(Boolean);
  const id = String(task.id);
  return (
    <div className={done ? "qc-row qc-row--done" : "qc-row"} data-task-id={id} onClick={() => onOpen(id)}>
      <button
        type="button"
        className={done ? "qc-tick qc-tick--on" : "qc-tick"}
        onClick={(e) => {
          e.stopPropagation();
          onToggle(id, day ? rowDay(task, day) : null);
        }}
        aria-pressed={done}
      >
        {done ? "✓" : ""}
      </button>
      <div className="qc-row__text">
        <div className="qc-row__title">
          {task.reserve === true ? "🛡 " : ""}
          {String(task.title ?? "") || t("common.untitled")}
          {task.repeat ? " ↻" : ""}
        </div>
        {meta.length > 0 && <div className="qc-row__meta">{meta.join(" · ")}</div>}
      </div>
    </div>
  );
}

function loadText(day: string, hours: Readonly<Record<string, number>>, capacityOf: CapacityOf): string {
  const c = capacityOf(day);
  return c === 0 ? t("day.off") : t("time.of_hours", { v0: round1(hours[day] ?? 0), v1: c });
}

export function CompactManage(props: CompactManageProps) {
  const { data, streak, pomoBadge, filterProject, setFilterProject, capacityOf, hoursByDay, onToggle, onOpen, onAdd, onDesktop, onSettings, settingsMark } = props;
  const [tab, setTab] = useState<Tab>("today");
  const [offset, setOffset] = useState(0);
  const [monthOffset, setMonthOffset] = useState(0);
  const [picker, setPicker] = useState(false);
  const [sheet, setSheet] = useState(false);
  const now = new Date();
  const today = dayKey(now);
  const projects = data.projects;
  const tasks = useMemo(() => filteredTasks(data.tasks, projects, filterProject), [data.tasks, projects, filterProject]);

  const lines = (head: ReactNode, list: readonly Line[], empty: ReactNode, attrs: Record<string, string> = {}) => (
    <div className="qc-page qc-page--lines" {...attrs}>
      {head}
      <WindowedList
        className="qc-lines"
        data-compact-lines={list.length}
        count={list.length}
        rowHeight={LINE_HEIGHT}
        renderRow={(i) => renderLine(list[i]!, i)}
        after={list.length === 0 ? empty : undefined}
      />
    </div>
  );
  const renderLine = (line: Line, i: number) => {
    if (line.kind === "head")
      return (
        <div key={`h${i}`} className={line.late ? "qc-line qc-line--head qc-line--late" : "qc-line qc-line--head"}>
          <h4 {...(line.late ? { "data-compact-overdue": String(line.count) } : {})}>{line.text}</h4>
        </div>
      );
    if (line.kind === "dash")
      return (
        <div key={`d${i}`} className="qc-line">
          <div className="qc-dash">—</div>
        </div>
      );
    return (
      <div key={`${String(line.task.id)}:${line.day ?? ""}:${i}`} className="qc-line">
        <Row task={line.task} day={line.day} times={line.times} projects={projects} onToggle={onToggle} onOpen={onOpen} />
      </div>
    );
  };

  const dayTab = () => {
    const day = addDayKey(today, offset);
    const lists = dayLists(tasks, day, today, capacityOf);
    const all = [...lists.timed, ...lists.untimed];
    const title = offset === 0 ? t("date.today") : offset === 1 ? t("date.tomorrow") : offset === -1 ? t("date.yesterday") : dayMonthText(day);
    const done = all.filter((x) => isTaskDoneOn(x, day)).length;
    const list: Line[] = [];
    if (lists.overdueCount > 0) {
      list.push({ kind: "head", text: `${t("task.overdue")} ${lists.overdueCount}`, late: true, count: lists.overdueCount });
      for (const x of lists.overdue) list.push({ kind: "row", task: x, day: typeof x.date === "string" ? x.date : null, times: false });
    }
    const section = (text: string, tasks: readonly Rec[], times: boolean) => {
      if (tasks.length === 0) return;
      list.push({ kind: "head", text });
      for (const x of tasks) list.push({ kind: "row", task: x, day, times });
    };
    section(t("task.timed"), lists.timed, true);
    section(t("task.untimed"), lists.untimed, false);
    const head = (
      <div className="qc-dayhead">
        <button type="button" className="qc-icon" onClick={() => setOffset((o) => o - 1)}>
          ‹
        </button>
        <div className="qc-dayhead__text">
          <b data-compact-title>{title}</b>
          <span>
            {weekdayShort(weekdayOfKey(day))} · {loadText(day, hoursByDay, capacityOf)} · {done}/{all.length}
          </span>
        </div>
        <button type="button" className="qc-icon" onClick={() => setOffset((o) => o + 1)}>
          ›
        </button>
      </div>
    );
    const empty = (
      <div className="qc-empty">
        <p>{t("day.empty")}</p>
        <p>{t("day.empty.how")}</p>
      </div>
    );
    return lines(head, list, empty, { "data-compact-day": day });
  };

  const daysTab = () => {
    const list: Line[] = [];
    for (let i = 0; i < 14; i += 1) {
      const day = addDayKey(today, i);
      const open = tasks.filter((x) => taskOccursOn(x, day, capacityOf) && !isTaskDoneOn(x, day));
      list.push({ kind: "head", text: `${dayMonthText(day)} · ${weekdayShort(weekdayOfKey(day))} · ${loadText(day, hoursByDay, capacityOf)}` });
      if (open.length === 0) list.push({ kind: "dash" });
      for (const x of open) list.push({ kind: "row", task: x, day, times: true });
    }
    return lines(<h3>{t("mobile.two_weeks")}</h3>, list, null);
  };

  const calTab = () => {
    const { first, days } = monthCells(now, monthOffset);
    const hours = sumHours(tasks, { from: days[0]!, to: days[41]! }, capacityOf);
    return (
      <div className="qc-page">
        <div className="qc-dayhead">
          <button type="button" className="qc-icon" onClick={() => setMonthOffset((o) => o - 1)}>
            ‹
          </button>
          <b className="qc-dayhead__text">
            {monthName(first.getMonth() + 1)} {first.getFullYear()}
          </b>
          <button type="button" className="qc-icon" onClick={() => setMonthOffset((o) => o + 1)}>
            ›
          </button>
        </div>
        <div className="qc-heat">
          {Array.from({ length: 7 }, (_, i) => (
            <span key={i} className="qc-heat__wd">
              {weekdayShort(i)}
            </span>
          ))}
          {days.map((day) => {
            const h = round1(hours[day] ?? 0);
            const colour = heatColour(h, capacityOf(day));
            const inMonth = Number(day.slice(5, 7)) === first.getMonth() + 1;
            return (
              <button
                key={day}
                type="button"
                className={inMonth ? "qc-heat__cell" : "qc-heat__cell qc-heat__cell--out"}
                style={colour.background ? { background: colour.background } : undefined}
                onClick={() => {
                  setOffset(daysBetween(today, day));
                  setTab("today");
                }}
                data-heat-day={day}
              >
                <span>{Number(day.slice(8, 10))}</span>
                {h > 0 && <small>{h}{t("unit.hour_short")}</small>}
              </button>
            );
          })}
        </div>
        <p className="qc-hint">{t("mobile.heat.hint")}</p>
      </div>
    );
  };

  const listTab = () => {
    const list: Line[] = tasks.filter(isUndated).map((x) => ({ kind: "row", task: x, day: null, times: false }));
    const head = (
      <>
        <h3>{t("cmd.view_inbox.label")}</h3>
        <p className="qc-hint">{t("mobile.undated")}</p>
      </>
    );
    return lines(head, list, <div className="qc-empty">{t("common.empty")}</div>);
  };

  const projectLabel = filterProject ? projectFullName(projects, filterProject) : t("proj.all");
  return (
    <div className="qc-root" data-compact-manage data-compact-tab={tab}>
      <header className="qc-top">
        <button type="button" className="qc-proj" onClick={() => setPicker(true)} data-compact-project>
          {projectLabel} ▾
        </button>
        {pomoBadge}
        <button type="button" className="qc-btn" title={t("mobile.full")} onClick={onDesktop} data-compact-full>
          {t("mobile.full_short")}
        </button>
        <span className="qc-streak">🔥 {streak}</span>
        <button type="button" className="qc-icon" style={{ position: "relative" }} onClick={onSettings}>
          ⚙{settingsMark}
        </button>
      </header>
      <main className={tab === "cal" ? "qc-body" : "qc-body qc-body--lines"}>{tab === "today" ? dayTab() : tab === "days" ? daysTab() : tab === "cal" ? calTab() : listTab()}</main>
      <nav className="qc-bar">
        <button type="button" className={tab === "today" ? "qc-tab qc-tab--on" : "qc-tab"} onClick={() => (setTab("today"), setOffset(0))} data-compact-to="today">
          {t("date.today")}
        </button>
        <button type="button" className={tab === "days" ? "qc-tab qc-tab--on" : "qc-tab"} onClick={() => setTab("days")} data-compact-to="days">
          {t("mobile.days")}
        </button>
        <button type="button" className="qc-plus" onClick={() => setSheet(true)} data-compact-plus>
          +
        </button>
        <button type="button" className={tab === "cal" ? "qc-tab qc-tab--on" : "qc-tab"} onClick={() => setTab("cal")} data-compact-to="cal">
          {t("view.month")}
        </button>
        <button type="button" className={tab === "list" ? "qc-tab qc-tab--on" : "qc-tab"} onClick={() => setTab("list")} data-compact-to="list">
          {t("view.list")}
        </button>
      </nav>
      {picker && (
        <div className="qc-sheet-back" onMouseDown={(e) => e.target === e.currentTarget && setPicker(false)}>
          <div className="qc-sheet" data-compact-picker>
            <b>{t("view.project")}</b>
            <button type="button" className="qc-pick" onClick={() => (setFilterProject(null), setPicker(false))}>
              {t("proj.all")}
            </button>
            {topProjects(projects)
              .filter((p) => p.archived !== true)
              .flatMap((p) => [p, ...subProjects(projects, String(p.id)).filter((s) => s.archived !== true)])
              .map((p) => (
                <button
                  key={String(p.id)}
                  type="button"
                  className={p.parentId ? "qc-pick qc-pick--sub" : "qc-pick"}
                  onClick={() => (setFilterProject(String(p.id)), setPicker(false))}
                >
                  {!p.parentId && <span className="qc-dot" style={{ background: typeof p.color === "string" ? p.color : "var(--qn-dim)" }} />}
                  {String(p.name ?? "")}
                </button>
              ))}
          </div>
        </div>
      )}
      {sheet && <QuickTaskSheet projects={projects} filterProject={filterProject} onAdd={onAdd} onClose={() => setSheet(false)} />}
    </div>
  );
}
