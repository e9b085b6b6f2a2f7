// The tasks of the project filter as cards in one column per visible status;
// a card dropped on another column takes that status.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent, type RefObject } from "react";
import { shortDayMonth, todayKey } from "../../core/days";
import { statusInfo } from "../../core/model/statuses";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { playBlip, DatePicker } from "../../frame";
import { AssigneeChip, CallBadge, ImportanceMark, ImportedBadge, linkedItemsSummary, NoTimeBadge, UrgencyMark } from "../rows/TaskMarks";
import { isRepeating, lastDayOf, type CapacityOf } from "../../core/model/schedule";
import { projectCrumbs } from "../../core/widgets/ProjectSelect";
import type { PeekRelated } from "./peekModel";
import { TaskPeek } from "./TaskPeek";
import {
  BOARD_SCOPES,
  boardColumns,
  cardTops,
  cardWindow,
  changedIds,
  changedTops,
  changesSince,
  mendedTops,
  SCOPE_LABEL,
  type BoardColumn,
  type BoardScope,
  type TopsBuffer,
} from "./kanbanModel";
import { watchScroll } from "./watchScroll";
import "./views.css";

export interface KanbanBoardProps {
  data: KestrixDocument;
  tasks: readonly Rec[];
  projects: readonly Rec[];
  filterProject: string | null;
  capacityOf: CapacityOf;
  selectedId: string | null;
  openClicks: number;
  onOpen(id: string): void;
  onSelectTask(id: string): void;
  onCtx(e: MouseEvent, task: Rec, day: string | null): void;
  onSetStatus(id: string, status: string): void;
  onAdd(status: string): void;
  onToggle(id: string): void;
  onOpenRel(id: string, kind: PeekRelated["kind"], relId: string): void;
  onVisibleIds(ids: string[]): void;
  onAttachFiles(id: string, files: File[]): void;
}

const TASK_TYPE = "taskId";
const hasType = (e: DragEvent, type: string) => Array.from(e.dataTransfer?.types ?? []).includes(type);
// Drag types are kept in lower case.
const hasTask = (e: DragEvent) => hasType(e, TASK_TYPE.toLowerCase()) || hasType(e, TASK_TYPE);

interface CardHandlers {
  openClicks: number;
  onOpen(id: string): void;
  onSelectTask(id: string): void;
  onCtx(e: MouseEvent, task: Rec, day: string | null): void;
  onAttachFiles(id: string, files: File[]): void;
  setFileOn(on: boolean, id: string): void;
}

interface CardProps {
  task: Rec;
  pages: KestrixDocument["pages"];
  people: KestrixDocument["people"];
  today: string;
  selected: boolean;
  fileOver: boolean;
  handlers: RefObject<CardHandlers>;
}

// A card draws again only when its task, the selection or its file hover changes: the handlers are read at event time.
const Card = memo(function Card({ task, pages, people, today, selected, fileOver, handlers }: CardProps) {
  const id = String(task.id);
  const done = task.done === true;
  const date = typeof task.date === "string" && task.date ? task.date : null;
  const late = !done && date !== null && (lastDayOf(task) ?? date) < today;
  const suffix = isRepeating(task) ? " ↻" : task.endDate ? " ⇄" : "";
  const linked = linkedItemsSummary(task, pages);
  const noTime = done && (!Array.isArray(task.log) || task.log.length === 0);
  const classes = ["qm-kcard", selected ? "qm-kcard--sel" : "", fileOver ? "qm-kcard--file" : "", done ? "qm-kcard--done" : ""].filter(Boolean).join(" ");
  const h = () => handlers.current!;
  return (
    <div
      className={classes}
      draggable
      data-task-id={id}
      onDragStart={(e) => {
        e.dataTransfer.setData(TASK_TYPE, id);
        e.dataTransfer.effectAllowed = "move";
        playBlip("up");
      }}
      onClick={() => (h().openClicks === 1 ? h().onOpen(id) : h().onSelectTask(id))}
      onDoubleClick={() => h().openClicks !== 1 && h().onOpen(id)}
      onContextMenu={(e) => h().onCtx(e, task, date)}
      onDragOver={(e) => {
        if (!hasType(e, "Files")) return;
        e.preventDefault();
        h().setFileOn(true, id);
      }}
      onDragLeave={() => h().setFileOn(false, id)}
      onDrop={(e) => {
        if (!hasType(e, "Files")) return;
        e.preventDefault();
        e.stopPropagation();
        h().setFileOn(false, id);
        h().onAttachFiles(id, Array.from(e.dataTransfer.files));
      }}
    >
      <div className={done ? "qm-kcard__title qm-done" : "qm-kcard__title"}>
        {String(task.title ?? "")}
        {suffix}
      </div>
      {date && <div className={late ? "qm-kcard__date qm-kcard__date--late" : "qm-kcard__date"}>{shortDayMonth(date)}</div>}
      {linked && <div className="qm-kcard__linked">{linked}</div>}
      <div className="qm-kcard__marks">
        {task.important === true && <ImportanceMark on />}
        {task.urgent === true && <UrgencyMark on />}
        {noTime && <NoTimeBadge />}
        {task.meeting === true && <CallBadge />}
        {task.gcalImported === true && <ImportedBadge />}
        <AssigneeChip people={people} assigneeId={task.assigneeId} initials />
      </div>
    </div>
  );
});

// Only the cards within a screenful or so of a column's view are drawn; the rest keep their room, so the
// column scrolls as if all were there and costs what its view costs wherever it is scrolled.
const AHEAD_PX = 800;
// The gap between cards of `.qm-kanban__cards`.
const CARD_GAP = 6;
// The height of a card not drawn yet, until some card of the board has been measured.
const CARD_GUESS = 70;
// The view assumed before the column is laid out.
const FIRST_VIEW_PX = 1200;

interface CardListProps {
  column: BoardColumn;
  selectedId: string | null;
  fileOn: string | null;
  pages: KestrixDocument["pages"];
  people: KestrixDocument["people"];
  today: string;
  handlers: RefObject<CardHandlers>;
  heights: Map<string, number>;
}

/** The cards of one column; its scroller is the column itself. A column an edit left alone is not drawn again. */
const CardList = memo(function CardList({ column, selectedId, fileOn, pages, people, today, handlers, heights }: CardListProps) {
  const cards = column.cards;
  const list = useRef<HTMLDivElement>(null);
  // Where nothing lays the page out there is nothing to scroll by: every card is drawn.
  const laidOut = typeof ResizeObserver !== "undefined";
  const [view, setView] = useState({ from: 0, to: FIRST_VIEW_PX, width: 0 });
  const [measured, setMeasured] = useState(0);
  useEffect(() => {
    const el = list.current;
    const scroller = el?.parentElement;
    if (!laidOut || !el || !scroller) return;
    return watchScroll(scroller, () => {
      const top = el.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      const at = scroller.scrollTop - top;
      // Whole steps of 100 px: a scroll within a step draws nothing new.
      const from = Math.floor((at - AHEAD_PX) / 100) * 100;
      const to = Math.ceil((at + scroller.clientHeight + AHEAD_PX) / 100) * 100;
      const width = el.clientWidth;
      setView((v) => (v.from === from && v.to === to && v.width === width ? v : { from, to, width }));
    });
  }, [laidOut]);
  const guess = useMemo(() => {
    if (heights.size === 0) return CARD_GUESS;
    let sum = 0;
    for (const h of heights.values()) sum += h;
    return sum / heights.size;
  }, [heights, measured]); // eslint-disable-line react-hooks/exhaustive-deps
  // The cards' places change only with the cards or their heights: a scroll only looks them up.
  // An edit with no height measured since mends them where its cards changed.
  const lastTops = useRef<{ cards: readonly Rec[]; version: number; tops: TopsBuffer; guess: number; measured: number } | null>(null);
  const tops = useMemo(() => {
    const heightOf = (card: Rec) => heights.get(String(card.id)) ?? guess;
    const at = (i: number) => heightOf(cards[i]!);
    const last = lastTops.current;
    const same = laidOut && last !== null && last.guess === guess && last.measured === measured;
    const changes = same ? changesSince(column, last.cards, last.version) : null;
    const next: TopsBuffer = changes
      ? changedTops(last!.tops, changes, heightOf, CARD_GAP)
      : same && last.cards !== cards
        ? { top: mendedTops(last.cards, last.tops.top.subarray(0, last.tops.count + 1), cards, at, CARD_GAP), count: cards.length }
        : { top: cardTops(laidOut ? cards.length : 0, at, CARD_GAP), count: laidOut ? cards.length : 0 };
    lastTops.current = laidOut ? { cards, version: column.version, tops: next, guess, measured } : null;
    return next.top.subarray(0, next.count + 1);
  }, [laidOut, column, cards, heights, guess, measured]);
  const keep = selectedId !== null ? cards.findIndex((x) => x.id === selectedId) : -1;
  const { runs, after } = laidOut
    ? cardWindow(tops, CARD_GAP, view.from, view.to, keep)
    : { runs: cards.length ? [{ first: 0, last: cards.length - 1, before: 0 }] : [], after: 0 };
  // Drawn cards tell their heights; a change moves the room of the others. Reading a height lays the
  // page out, so they are read again only when what is drawn, or the width it is drawn in, changes.
  const measuredFor = useRef<{ drawn: Rec[]; look: readonly unknown[] } | null>(null);
  useLayoutEffect(() => {
    if (!laidOut || !list.current) return;
    const drawnCards = runs.flatMap((r) => cards.slice(r.first, r.last + 1));
    const look = [view.width, selectedId, fileOn, pages, people, today, heights];
    const last = measuredFor.current;
    measuredFor.current = { drawn: drawnCards, look };
    if (last && sameItems(last.drawn, drawnCards) && sameItems(last.look, look)) return;
    // A card as tall as the room it was given moves nothing: only a height other than the one
    // assumed draws the column again.
    let changed = false;
    for (const el of list.current.querySelectorAll<HTMLElement>(":scope > [data-task-id]")) {
      const h = el.offsetHeight;
      const id = el.dataset.taskId!;
      const was = heights.get(id);
      if (h <= 0 || was === h) continue;
      heights.set(id, h);
      if ((was ?? guess) !== h) changed = true;
    }
    if (changed) setMeasured((n) => n + 1);
  });
  const drawn = runs.reduce((n, r) => n + r.last - r.first + 1, 0);
  return (
    <div ref={list} className="qm-kanban__cards" data-board-drawn={drawn}>
      {runs.map((run) => [
        run.before > 0 && <div key={`room${run.first}`} className="qm-kanban__room" style={{ height: run.before - CARD_GAP }} aria-hidden="true" />,
        ...cards.slice(run.first, run.last + 1).map((task) => (
          <Card
            key={String(task.id)}
            task={task}
            pages={pages}
            people={people}
            today={today}
            selected={selectedId === task.id}
            fileOver={fileOn === task.id}
            handlers={handlers}
          />
        )),
      ])}
      {after > 0 && <div className="qm-kanban__room" style={{ height: after - CARD_GAP }} aria-hidden="true" />}
    </div>
  );
});

interface ColumnIds {
  cards: readonly Rec[];
  version: number;
  ids: string[];
}

/** A column's ids, mended in place from the last ones where the column logged its changes; and whether they changed. */
function idsOf(column: BoardColumn, last: ColumnIds | undefined): [ColumnIds, boolean] {
  const changes = last ? changesSince(column, last.cards, last.version) : null;
  if (!changes) return [{ cards: column.cards, version: column.version, ids: column.cards.map((x) => String(x.id)) }, true];
  const ids = last!.ids;
  const changed = changedIds(ids, changes);
  return [{ cards: column.cards, version: column.version, ids }, changed];
}

function sameItems(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

function ScopeMenu({ scope, onPick }: { scope: BoardScope; onPick(s: BoardScope): void }) {
  return (
    <div className="qm-statuslist qm-kanban__scopes" data-board-scopes>
      {BOARD_SCOPES.map((s) => (
        <button key={s} type="button" className={s === scope ? "qm-statuslist__item qm-statuslist__item--on" : "qm-statuslist__item"} style={s === scope ? { fontWeight: 700 } : undefined} data-board-scope={s} onClick={() => onPick(s)}>
          {t(SCOPE_LABEL[s])}
        </button>
      ))}
    </div>
  );
}

export function KanbanBoard(props: KanbanBoardProps) {
  const { tasks, capacityOf, onVisibleIds } = props;
  const today = todayKey();
  const [scope, setScope] = useState<BoardScope>("all");
  const [day, setDay] = useState(today);
  const [menu, setMenu] = useState(false);
  const [dropOn, setDropOn] = useState<string | null>(null);
  const [fileOn, setFileOn] = useState<string | null>(null);
  // Card heights by id, kept while the board is shown, so a column scrolled back to keeps its room.
  const heights = useMemo(() => new Map<string, number>(), []);
  const handlers = useRef<CardHandlers>(null!);
  handlers.current = {
    openClicks: props.openClicks,
    onOpen: props.onOpen,
    onSelectTask: props.onSelectTask,
    onCtx: props.onCtx,
    onAttachFiles: props.onAttachFiles,
    setFileOn: (on, id) => setFileOn((x) => (on ? id : x === id ? null : x)),
  };
  const columns = useMemo(() => boardColumns(tasks, scope, today, day, capacityOf), [tasks, scope, today, day, capacityOf]);
  // The board's ids in column order: an edit that moved no card keeps the list it had.
  const lastIds = useRef<{ columns: Map<string, ColumnIds>; all: string[] } | null>(null);
  const ids = useMemo(() => {
    const last = lastIds.current;
    let changed = !last || last.columns.size !== columns.length;
    const next = new Map<string, ColumnIds>();
    for (const c of columns) {
      const [mended, moved] = idsOf(c, last?.columns.get(c.status));
      next.set(c.status, mended);
      changed ||= moved;
    }
    const all = changed ? ([] as string[]).concat(...[...next.values()].map((c) => c.ids)) : last!.all;
    lastIds.current = { columns: next, all };
    return all;
  }, [columns]);
  useEffect(() => onVisibleIds(ids), [ids]); // eslint-disable-line react-hooks/exhaustive-deps
  const peek = useMemo(
    () => {
      if (props.selectedId === null) return null;
      for (const c of columns) {
        const found = c.cards.find((x) => x.id === props.selectedId);
        if (found) return found;
      }
      return null;
    },
    [columns, props.selectedId],
  );
  const crumbs = props.filterProject ? projectCrumbs(props.projects, props.filterProject) : null;
  const where = crumbs ? (crumbs.dir ? `${crumbs.dir} · ${crumbs.name}` : crumbs.name) : t("proj.all_lc");
  return (
    <div className="qm-kanban" data-board-view data-board-scope-now={scope}>
      <header className="qm-view__head">
        <h2>{t("view.kanban")}</h2>
        <span className="qm-view__sub">{where}</span>
        <span className="qm-kanban__scope">
          <button type="button" className="qm-btn" title={t("board.hint").replace(/^·\s*/, "")} data-board-scope-btn onClick={() => setMenu((x) => !x)}>
            {t("board.scope", { v0: t(SCOPE_LABEL[scope]).toLowerCase() })} · {ids.length} ▾
          </button>
          {menu && (
            <ScopeMenu
              scope={scope}
              onPick={(s) => {
                setScope(s);
                setMenu(false);
              }}
            />
          )}
        </span>
        {scope === "day" && <DatePicker value={day} allowClear={false} portal onChange={(d) => d && setDay(d)} />}
      </header>
      <div className="qm-kanban__body">
      <div className="qm-kanban__cols">
        {columns.map((col) => {
          const info = statusInfo(col.status);
          return (
            <section
              key={col.status}
              className="qm-kanban__col"
              style={dropOn === col.status ? { borderColor: info.color } : undefined}
              data-board-column={col.status}
              onDragOver={(e) => {
                if (!hasTask(e)) return;
                e.preventDefault();
                setDropOn(col.status);
              }}
              onDragLeave={(e) => {
                if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setDropOn((x) => (x === col.status ? null : x));
              }}
              onDrop={(e) => {
                const id = e.dataTransfer.getData(TASK_TYPE);
                setDropOn(null);
                if (!id) return;
                e.preventDefault();
                props.onSetStatus(id, col.status);
                playBlip("down");
              }}
            >
              <div className="qm-kanban__scroll" data-board-scroll>
              <h3 className="qm-kanban__colhead">
                <span className="qm-dot" style={{ background: info.color }} />
                {info.label}
                <span className="qm-group__count">{col.cards.length}</span>
                <button type="button" className="qm-kanban__add" title={t("task.add")} data-board-add={col.status} onClick={() => props.onAdd(col.status)}>
                  +
                </button>
              </h3>
              <CardList
                column={col}
                selectedId={props.selectedId}
                fileOn={fileOn}
                pages={props.data.pages}
                people={props.data.people}
                today={today}
                handlers={handlers}
                heights={heights}
              />
              </div>
            </section>
          );
        })}
      </div>
      {peek && (
        <TaskPeek
          task={peek}
          data={props.data}
          onToggle={() => props.onToggle(String(peek.id))}
          onOpenTask={props.onOpen}
          onCtx={(e) => props.onCtx(e, peek, typeof peek.date === "string" && peek.date ? peek.date : null)}
          onOpenRel={(kind, relId) => props.onOpenRel(String(peek.id), kind, relId)}
        />
      )}
      </div>
    </div>
  );
}
