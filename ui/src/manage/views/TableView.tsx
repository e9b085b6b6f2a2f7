// The tasks of the project filter as a table: five columns sorted by a
// header click, resized by the header's edge, edited in their cells.
import { memo, useEffect, useMemo, useRef, useState, type MouseEvent, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { WindowedList, Popover, type AnchorRect, anchorOf, DatePicker } from "../../frame";
import { readableColor } from "../../core/colors";
import { dayMonthText } from "../../core/days";
import { statusMenu, statusInfo, taskStatusOf } from "../../core/model/statuses";
import type { Rec } from "../../core/model/types";
import { patchUiPrefs } from "../../core/settings/ui";
import { t } from "../../core/texts";
import { personName, taskColour } from "../rows/TaskMarks";
import { ProjectSelect, projectCrumbs } from "../../core/widgets/ProjectSelect";
import { dragWidth, nextSort, sortTasks, TABLE_COLUMNS, tableWidths, type SortDir, type TableColumn, type TableWidths } from "./tableModel";
import "./views.css";

export interface TableViewProps {
  tasks: readonly Rec[];
  projects: readonly Rec[];
  people: readonly Rec[];
  filterProject: string | null;
  showAdd: boolean;
  onOpen(id: string): void;
  onCtx(e: MouseEvent, task: Rec): void;
  onChange(id: string, patch: Rec): void;
  onSetStatus(id: string, status: string): void;
  onAdd(): void;
}

const HEAD_KEY: Record<TableColumn, string> = {
  title: "common.name",
  project: "view.project",
  status: "db.col.status",
  date: "db.col.date_name",
  assignee: "people.assignee",
};

const CLEARED_DATE = { date: null, endDate: null, startMin: null, endMin: null };

function useTableWidths(): [TableWidths, (w: TableWidths) => void] {
  const [widths, setWidths] = useState(() => tableWidths());
  useEffect(() => {
    const on = (e: Event) => setWidths(tableWidths(((e as CustomEvent<unknown>).detail as Rec | null) ?? undefined));
    window.addEventListener("qn-panel-prefs", on);
    return () => window.removeEventListener("qn-panel-prefs", on);
  }, []);
  return [widths, setWidths];
}

function TitleCell({ task, onOpen, onSave }: { task: Rec; onOpen(): void; onSave(title: string): void }) {
  const [draft, setDraft] = useState<string | null>(null);
  const cancelled = useRef(false);
  const title = String(task.title ?? "");
  // A row scrolled out of the window is dropped with its editor: what was typed is saved then.
  const pending = useRef<{ draft: string | null; title: string; onSave(title: string): void }>({ draft, title, onSave });
  pending.current = { draft, title, onSave };
  useEffect(
    () => () => {
      const { draft: left, title: was, onSave: save } = pending.current;
      if (left !== null && !cancelled.current && left.trim() !== was) save(left.trim());
    },
    [],
  );
  if (draft !== null)
    return (
      <input
        className="qm-table__input"
        autoFocus
        value={draft}
        data-table-title-edit
        onChange={(e) => setDraft(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") e.currentTarget.blur();
          if (e.key === "Escape") {
            cancelled.current = true;
            e.currentTarget.blur();
          }
        }}
        onBlur={() => {
          const next = draft.trim();
          if (!cancelled.current && next !== title) onSave(next);
          cancelled.current = false;
          pending.current.draft = null;
          setDraft(null);
        }}
      />
    );
  return (
    <span
      className={task.done === true ? "qm-table__title qm-done" : "qm-table__title"}
      title={t("table.row.tip")}
      onClick={onOpen}
      onDoubleClick={() => setDraft(title)}
    >
      {title || t("common.untitled")}
    </span>
  );
}

function StatusCell({ task, onPick }: { task: Rec; onPick(id: string): void }) {
  const [rect, setRect] = useState<AnchorRect | null>(null);
  const status = taskStatusOf(task);
  const info = statusInfo(status);
  const chip = (s: { label: string; color: string }) => ({ color: readableColor(s.color), background: `${s.color}26` });
  return (
    <>
      <button type="button" className="qm-chip" style={chip(info)} data-status-chip={status} onClick={(e) => setRect(rect ? null : anchorOf(e.currentTarget))}>
        {info.label}
      </button>
      {rect && (
        <Popover rect={rect} width={180} onClose={() => setRect(null)}>
          <div className="qm-statuslist" data-status-list>
            {statusMenu(status).map((s) => (
              <button
                key={s.id}
                type="button"
                className={s.id === status ? "qm-statuslist__item qm-statuslist__item--on" : "qm-statuslist__item"}
                data-status={s.id}
                onClick={() => {
                  setRect(null);
                  onPick(s.id);
                }}
              >
                <span className="qm-dot" style={{ background: s.color }} />
                {s.label}
              </button>
            ))}
          </div>
        </Popover>
      )}
    </>
  );
}

function AssigneeCell({ task, people, onPick }: { task: Rec; people: readonly Rec[]; onPick(id: string | null): void }) {
  const person = people.find((p) => p.id === task.assigneeId);
  return (
    <span className="qm-projsel">
      <span className="qm-projsel__shown">
        {person ? (
          <>
            <span className="qm-dot" style={{ background: typeof person.color === "string" ? person.color : "var(--qn-dim)" }} />
            {personName(person)}
          </>
        ) : (
          "—"
        )}
      </span>
      <select className="qm-projsel__list" value={person ? String(person.id) : ""} onChange={(e) => onPick(e.target.value || null)}>
        <option value="">—</option>
        {people.map((p) => (
          <option key={String(p.id)} value={String(p.id)}>
            {personName(p)}
          </option>
        ))}
      </select>
    </span>
  );
}

// What a row's cells call, read at event time: a new handler does not draw the rows again.
type RowHandlers = Pick<TableViewProps, "onOpen" | "onCtx" | "onChange" | "onSetStatus">;

function Cell({ column, task, projects, people, handlers }: { column: TableColumn; task: Rec; projects: readonly Rec[]; people: readonly Rec[]; handlers: RefObject<RowHandlers> }) {
  const h = () => handlers.current!;
  const id = String(task.id);
  switch (column) {
    case "title":
      return <TitleCell task={task} onOpen={() => h().onOpen(id)} onSave={(title) => h().onChange(id, { title })} />;
    case "project":
      return <ProjectSelect projects={projects} value={task.projectId} none="—" onChange={(projectId) => h().onChange(id, { projectId })} />;
    case "status":
      return <StatusCell task={task} onPick={(s) => h().onSetStatus(id, s)} />;
    case "date":
      return (
        <DatePicker
          value={typeof task.date === "string" ? task.date : null}
          placeholder={t("task.no_date")}
          portal
          bare
          text={dayMonthText}
          onChange={(day) => h().onChange(id, day ? { date: day } : CLEARED_DATE)}
        />
      );
    case "assignee":
      return <AssigneeCell task={task} people={people} onPick={(assigneeId) => h().onChange(id, { assigneeId })} />;
  }
}

function HeaderCell({ column, sort, width, onSort, onResize, onResized }: {
  column: TableColumn;
  sort: { column: TableColumn; dir: SortDir };
  width: number;
  onSort(): void;
  onResize(width: number): void;
  onResized(): void;
}) {
  const on = sort.column === column;
  const startDrag = (e: ReactPointerEvent<HTMLSpanElement>) => {
    e.preventDefault();
    e.stopPropagation();
    const x0 = e.clientX;
    const el = e.currentTarget;
    el.setPointerCapture?.(e.pointerId);
    const move = (ev: PointerEvent) => onResize(dragWidth(width, ev.clientX - x0));
    const up = () => {
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", up);
      el.removeEventListener("pointercancel", up);
      onResized();
    };
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", up);
    el.addEventListener("pointercancel", up);
  };
  return (
    <div role="columnheader" className={on ? "qm-table__th qm-table__th--on" : "qm-table__th"} style={{ width }} data-table-col={column} data-table-width={width}>
      <button type="button" className="qm-table__sort" title={t("table.sort.tip")} onClick={onSort}>
        {t(HEAD_KEY[column])}
        {on ? (sort.dir === 1 ? " ↑" : " ↓") : ""}
      </button>
      <span className="qm-table__grip" title={t("table.width.tip")} data-table-grip={column} onPointerDown={startDrag} onClick={(e) => e.stopPropagation()} />
    </div>
  );
}

interface TableRowProps {
  task: Rec;
  project: Rec | undefined;
  projects: readonly Rec[];
  people: readonly Rec[];
  widths: TableWidths;
  total: number;
  handlers: RefObject<RowHandlers>;
}

// A row draws again only when its task, its project or the columns change: an edit of one task redraws one row.
const TableRow = memo(function TableRow({ task, project, projects, people, widths, total, handlers }: TableRowProps) {
  const colour = taskColour(task, project);
  return (
    <div role="row" className="qm-table__row" style={{ width: total }} data-task-id={String(task.id)} onContextMenu={(e) => handlers.current!.onCtx(e, task)}>
      {TABLE_COLUMNS.map((c, i) => (
        <div key={c} role="cell" className={`qm-table__td qm-table__td--${c}`} style={i === 0 && colour ? { width: widths[c], borderLeftColor: colour } : { width: widths[c] }}>
          <Cell column={c} task={task} projects={projects} people={people} handlers={handlers} />
        </div>
      ))}
    </div>
  );
});

// Every row is this tall (its style fixes it): only the rows in view are drawn.
const ROW_HEIGHT = 34;

export function TableView(props: TableViewProps) {
  const { tasks, projects, people, filterProject } = props;
  const [sort, setSort] = useState<{ column: TableColumn; dir: SortDir }>({ column: "date", dir: 1 });
  const [widths, setWidths] = useTableWidths();
  const live = useRef(widths);
  live.current = widths;
  const head = useRef<HTMLDivElement>(null);
  // The header sits outside the scrolled rows: it takes their inner width so both scroll as far sideways.
  const [inner, setInner] = useState(0);
  const rows = useMemo(() => sortTasks(tasks, sort.column, sort.dir, projects, people), [tasks, sort, projects, people]);
  const projectById = useMemo(() => new Map(projects.map((p) => [p.id, p])), [projects]);
  const crumbs = filterProject ? projectCrumbs(projects, filterProject) : null;
  const where = crumbs ? (crumbs.dir ? `${crumbs.dir} · ${crumbs.name}` : crumbs.name) : t("proj.all_lc");
  const total = TABLE_COLUMNS.reduce((sum, c) => sum + widths[c], 0);
  const handlers = useRef<RowHandlers>(props);
  handlers.current = props;
  const renderRow = (index: number) => {
    const task = rows[index]!;
    return <TableRow key={String(task.id)} task={task} project={projectById.get(task.projectId)} projects={projects} people={people} widths={widths} total={total} handlers={handlers} />;
  };
  return (
    <div className="qm-tableview" data-table-view>
      <header className="qm-view__head">
        <h2>{t("view.table")}</h2>
        <span className="qm-view__sub">
          {where} · {rows.length} {t("table.inline_edit")}
        </span>
        {props.showAdd && (
          <button type="button" className="qm-btn qm-btn--accent" data-table-add onClick={props.onAdd}>
            {t("task.add_cap")}
          </button>
        )}
      </header>
      {rows.length === 0 ? (
        <p className="qm-view__empty">{t("table.empty")}</p>
      ) : (
        <div className="qm-table" role="table">
          <div className="qm-table__head" ref={head} style={inner > 0 ? { width: inner } : undefined}>
            <div role="row" className="qm-table__headrow" style={{ width: total }}>
              {TABLE_COLUMNS.map((c) => (
                <HeaderCell
                  key={c}
                  column={c}
                  sort={sort}
                  width={widths[c]}
                  onSort={() => setSort((s) => nextSort(s, c))}
                  onResize={(w) => setWidths({ ...live.current, [c]: w })}
                  onResized={() => patchUiPrefs({ tableCols: { ...live.current } })}
                />
              ))}
            </div>
          </div>
          <WindowedList
            className="qm-table__scroll"
            data-table-rows={rows.length}
            count={rows.length}
            rowHeight={ROW_HEIGHT}
            renderRow={renderRow}
            onWidth={setInner}
            onScroll={(e) => {
              if (head.current) head.current.scrollLeft = e.currentTarget.scrollLeft;
            }}
          />
        </div>
      )}
    </div>
  );
}
