// The list form of the project map: stages and notes, sortable, linked by
// dragging a row's handle onto another row's handle.
import { useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { dayMonthText } from "../../core/days";
import { statusInfo, taskStatusOf } from "../../core/model/statuses";
import { t } from "../../core/texts";
import { projectFullName } from "../../core/model/projectTree";
import { AssigneeChip } from "../rows/TaskMarks";
import type { NoteTabType } from "../graphEdits";
import { NOTE_COLOR } from "../graph/graphModel";
import { type ListItem, type SortMode, SORT_MODES, listDepths, listItems, listLink, listWaits, sortItems } from "./projectListModel";
import "../graph/graph.css";

export interface ProjectListViewProps {
  data: KestrixDocument;
  filterProject: string | null;
  inHeader: boolean;
  onSetFilter(id: string): void;
  onMode(): void;
  onOpenTask(id: string): void;
  onOpenNote(id: string): void;
  onCtx(e: MouseEvent, task: Rec, day: string | null): void;
  onUpdateTask(id: string, patch: Rec): void;
  onUpdateNote(id: string, patch: Rec): void;
  onCreateTask(fields: Rec): string | null;
  onCreateNote(type: NoteTabType, fields: Rec): string | null;
}

interface Whip {
  from: string;
  title: string;
  a: { x: number; y: number };
  b: { x: number; y: number };
}

export function ProjectListView(p: ProjectListViewProps) {
  const [mode, setMode] = useState<SortMode>("order");
  const [whip, setWhip] = useState<Whip | null>(null);
  const [target, setTarget] = useState<string | null>(null);
  const live = useRef({ whip, target, p });
  live.current = { whip, target, p };
  const { tasks, notes, map } = useMemo(() => listItems(p.data, p.filterProject), [p.data, p.filterProject]);
  const depths = useMemo(() => listDepths(map), [map]);

  useEffect(() => {
    if (!whip) return;
    const move = (e: globalThis.MouseEvent) => setWhip((w) => (w ? { ...w, b: { x: e.clientX, y: e.clientY } } : w));
    const up = () => {
      const { whip: w, target: to, p: props } = live.current;
      setWhip(null);
      setTarget(null);
      if (!w || !to) return;
      const deps = listLink(map, w.from, to);
      const item = map.get(to);
      if (!deps || !item) return;
      if (item.kind === "task") props.onUpdateTask(to, { deps });
      else props.onUpdateNote(to, { deps });
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
  }, [whip !== null, map]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!p.filterProject) {
    return (
      <div className="qg-empty" data-project-list>
        <h2>{t("proj.as_list")}</h2>
        <p>{t("proj.pick_above")}</p>
        <button type="button" className="qm-btn" onClick={p.onMode}>
          {t("proj.to_graph")}
        </button>
      </div>
    );
  }
  const open = (i: ListItem) => (i.kind === "task" ? p.onOpenTask(i.id) : p.onOpenNote(i.id));
  const unlink = (i: ListItem, input: string) => {
    const deps = i.deps.filter((d) => d !== input);
    if (i.kind === "task") p.onUpdateTask(i.id, { deps });
    else p.onUpdateNote(i.id, { deps });
  };
  const row = (i: ListItem) => {
    const r = i.record;
    const done = i.kind === "task" && taskStatusOf(r) === "done";
    const colour = typeof r.color === "string" && r.color ? r.color : i.kind === "note" ? NOTE_COLOR : statusInfo(taskStatusOf(r)).color;
    const inputs = i.deps.filter((d) => map.has(d));
    const waits = listWaits(map, i);
    const tabs = Array.isArray(r.tabs) ? (r.tabs as Rec[]) : [];
    return (
      <div
        key={i.id}
        className={target === i.id ? "qg-lrow qg-lrow--target" : "qg-lrow"}
        data-list-row={i.id}
        data-task-id={i.kind === "task" ? i.id : undefined}
        style={{ borderLeftColor: colour }}
        onContextMenu={i.kind === "task" ? (e) => p.onCtx(e, r, typeof r.date === "string" ? r.date : null) : undefined}
      >
        <span
          className={target === i.id ? "qg-whip qg-whip--on" : "qg-whip"}
          data-whip={i.id}
          title={t("proj.link.tip")}
          onMouseDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            const box = (e.currentTarget as HTMLElement).getBoundingClientRect();
            const a = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
            setWhip({ from: i.id, title: i.title, a, b: a });
          }}
          onMouseEnter={() => whip && whip.from !== i.id && setTarget(i.id)}
          onMouseLeave={() => setTarget((x) => (x === i.id ? null : x))}
        >
          ◎
        </span>
        <button type="button" className={done ? "qg-lrow__title qm-done" : "qg-lrow__title"} onClick={() => open(i)}>
          {i.title}
        </button>
        {inputs.length > 0 && (
          <span className="qg-lrow__inputs">
            <span style={{ color: waits ? "var(--qn-danger)" : "var(--qn-ok)" }}>←</span>
            {inputs.slice(0, 3).map((d) => {
              const input = map.get(d)!;
              return (
                <span key={d} className="qg-ichip" title={t("proj.input.tip")} data-list-input={d}>
                  <button type="button" onClick={() => open(input)}>
                    {input.title}
                  </button>
                  <button type="button" onClick={() => unlink(i, d)}>
                    ✕
                  </button>
                </span>
              );
            })}
            {inputs.length > 3 && <span className="qm-dim">+{inputs.length - 3}</span>}
          </span>
        )}
        <span className="qg-lrow__end">
          {i.kind === "task" ? (
            <>
              {waits && <span style={{ color: "var(--qn-danger)" }}>{t("task.waiting")}</span>}
              <span style={{ color: statusInfo(taskStatusOf(r)).color }}>{statusInfo(taskStatusOf(r)).label}</span>
              <AssigneeChip people={p.data.people} assigneeId={r.assigneeId} />
              <span className="qm-dim">{typeof r.date === "string" && r.date ? dayMonthText(r.date) : t("task.no_date")}</span>
              <span className="qm-dim">
                {typeof r.estimate === "number" ? r.estimate : 0}
                {t("unit.hour_short")}
              </span>
            </>
          ) : (
            <span className="qm-dim">
              {tabs.length} {t("page.short")}
              {tabs.some((x) => x.type === "canvas") ? t("proj.canvas_suffix") : ""}
            </span>
          )}
        </span>
      </div>
    );
  };
  const addNote = (type: NoteTabType, title: string) => {
    const id = p.onCreateNote(type, { title: t(title), projectId: p.filterProject, gx: 60, gy: 60, deps: [] });
    if (id) p.onOpenNote(id);
  };
  return (
    <div className="qg-list" data-project-list>
      <div className="qg-toolbar">
        {!p.inHeader && (
          <>
            <span className="qg-seg">
              <button type="button" title={t("graph.title")} onClick={p.onMode} data-list-mode-graph>
                {t("proj.graph_short")}
              </button>
              <button type="button" className="qg-seg__on" title={t("view.list")}>
                {t("proj.list_short")}
              </button>
            </span>
            <b className="qg-toolbar__title">{projectFullName(p.data.projects, p.filterProject)}</b>
          </>
        )}
        {SORT_MODES.map((m) => (
          <button key={m.id} type="button" className={mode === m.id ? "qm-btn qm-btn--on" : "qm-btn"} data-list-sort={m.id} onClick={() => setMode(m.id)}>
            {t(m.label)}
          </button>
        ))}
      </div>
      <p className="qg-hint">{t("proj.link.note")}</p>
      <section>
        <h3 className="qg-list__head">
          {t("proj.stages")} {tasks.length}
          <button
            type="button"
            className="qm-btn"
            onClick={() => {
              const id = p.onCreateTask({ title: t("proj.new_stage"), projectId: p.filterProject, gx: 60, gy: 60 });
              if (id) p.onOpenTask(id);
            }}
          >
            {t("proj.add_task")}
          </button>
        </h3>
        {tasks.length === 0 ? <p className="qg-hint">{t("proj.no_stages")}</p> : sortItems(tasks, mode, depths).map(row)}
      </section>
      <section>
        <h3 className="qg-list__head">
          {t("proj.notes_and_files")} {notes.length}
          <button type="button" className="qm-btn" onClick={() => addNote("text", "kind.note")}>
            {t("proj.add_note")}
          </button>
          <button type="button" className="qm-btn" onClick={() => addNote("canvas", "area.canvas")}>
            {t("proj.add_canvas")}
          </button>
          <button type="button" className="qm-btn" onClick={() => addNote("files", "proj.materials")}>
            {t("proj.add_files")}
          </button>
        </h3>
        {notes.length === 0 ? <p className="qg-hint">{t("proj.no_notes")}</p> : sortItems(notes, mode, depths).map(row)}
      </section>
      {whip && (
        <svg className="qg-whipline">
          <path
            d={`M ${whip.a.x} ${whip.a.y} C ${whip.a.x - 60} ${whip.a.y}, ${whip.b.x + 60} ${whip.b.y}, ${whip.b.x} ${whip.b.y}`}
            className="qg-link qg-link--draft"
          />
          <circle cx={whip.b.x} cy={whip.b.y} r={4} fill="var(--qn-amber)" />
          <text x={whip.b.x + 10} y={whip.b.y - 10} className="qg-whiplabel">
            {whip.title} {t("proj.to_spiral")}
          </text>
        </svg>
      )}
    </div>
  );
}
