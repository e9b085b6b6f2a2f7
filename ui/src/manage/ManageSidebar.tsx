// The left column of the manage area: the global views with their counts,
// the other views through a picker, and the directions tree as the project
// filter. It keeps only which directions the user expanded.
import { useMemo, useState, type MouseEvent } from "react";
import { dayMonthText, todayKey } from "../core/days";
import type { Rec } from "../core/model/types";
import { t } from "../core/texts";
import { hotkeyLabel, KeyCap, MenuHeading, MenuItem, MenuPopover, MenuSeparator } from "../frame";
import { projectWithChildren, subProjects, topProjects } from "../core/model/projectTree";
import type { SideCounts } from "./areaModel";
import { changedAt } from "./taskChanges";

export interface ViewEntry {
  id: string;
  on: boolean;
}

export interface ManageSidebarProps {
  views: readonly string[];
  allViews: readonly ViewEntry[];
  view: string | null;
  onView(id: string): void;
  viewLabel(id: string): string;
  counts: SideCounts;
  onViewsSettings(): void;
  projects: readonly Rec[];
  tasks: readonly Rec[];
  filterProject: string | null;
  onFilter(id: string | null): void;
  onProjectCtx(e: MouseEvent, project: Rec): void;
  onAddDir(): void;
  onAddProject(directionId: string): void;
  /** Rows whose window is not built yet are shown disabled. */
  onWorks?: () => void;
  onStats?: () => void;
  statsOn?: boolean;
  onPeople?: () => void;
  onArchive?: () => void;
}

const id = (p: Rec): string => String(p.id);

/** What a tap on a row does to the filter: select it, then its direction, then nothing. */
export function nextFilter(row: Rec, filter: string | null): string | null {
  if (filter !== id(row)) return id(row);
  return row.parentId ? String(row.parentId) : null;
}

function shown(p: Rec, filter: string | null): boolean {
  return p.archived !== true || id(p) === filter;
}

type Tally = Map<string, { total: number; open: number }>;

function tallyTask(out: Tally, task: Rec, sign: 1 | -1): void {
  const pid = typeof task.projectId === "string" ? task.projectId : String(task.projectId ?? "");
  let own = out.get(pid);
  if (!own) out.set(pid, (own = { total: 0, open: 0 }));
  own.total += sign;
  if (task.done !== true) own.open += sign;
}

let lastTally: { tasks: readonly Rec[]; out: Tally } | null = null;

/** Per project id: its tasks and the open ones among them; an edit of a few tasks mends the last tally. */
function projectTallies(tasks: readonly Rec[]): Tally {
  const last = lastTally;
  const changed = last ? changedAt(last.tasks, tasks) : null;
  const out: Tally = changed ? new Map([...last!.out].map(([pid, own]) => [pid, { ...own }])) : new Map();
  if (changed)
    for (const i of changed) {
      tallyTask(out, last!.tasks[i]!, -1);
      tallyTask(out, tasks[i]!, 1);
    }
  else for (const task of tasks) tallyTask(out, task, 1);
  lastTally = { tasks, out };
  return out;
}

export function ViewPicker({ allViews, viewLabel, onView, onViewsSettings, onClose, anchor }: {
  allViews: readonly ViewEntry[];
  viewLabel(id: string): string;
  onView(id: string): void;
  onViewsSettings(): void;
  onClose(): void;
  anchor: Element | null;
}) {
  const section = (on: boolean, head: string) => {
    const list = allViews.filter((v) => v.on === on);
    if (list.length === 0) return null;
    return (
      <div className="qm-picker__section">
        <MenuHeading>{t(head)}</MenuHeading>
        {list.map((v) => (
          <MenuItem
            key={v.id}
            label={viewLabel(v.id)}
            marker={{ "data-view-go": v.id }}
            onClick={() => {
              onView(v.id);
              onClose();
            }}
          />
        ))}
      </div>
    );
  };
  return (
    <MenuPopover anchor={anchor} width={230} onClose={onClose}>
      {section(true, "side.views_on")}
      {section(false, "side.views_off")}
      <MenuSeparator />
      <MenuItem
        label={t("side.views_where")}
        onClick={() => {
          onViewsSettings();
          onClose();
        }}
      />
    </MenuPopover>
  );
}

export function ManageSidebar(props: ManageSidebarProps) {
  const { projects, tasks, filterProject: filter } = props;
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [picker, setPicker] = useState(false);
  const [more, setMore] = useState<HTMLButtonElement | null>(null);
  const today = todayKey();

  // One pass over the tasks per change; each row then sums its scope.
  const tally = useMemo(() => projectTallies(tasks), [tasks]);
  const scopeOf = (p: Rec) => {
    let total = 0;
    let open = 0;
    for (const pid of projectWithChildren(projects, id(p))) {
      const own = tally.get(pid);
      if (own) {
        total += own.total;
        open += own.open;
      }
    }
    return { total, open };
  };

  const row = (p: Rec, inner: boolean, arrow: boolean | null) => {
    const { total, open } = scopeOf(p);
    // An archived project with tasks counts as finished.
    const finished = total > 0 && (p.archived === true || open === 0);
    const deadline = typeof p.deadline === "string" && p.deadline !== "" ? p.deadline : null;
    const classes = ["qm-dir", inner ? "qm-dir--inner" : "", id(p) === filter ? "qm-dir--on" : "", finished ? "qm-dir--finished" : ""];
    return (
      <div
        key={id(p)}
        className={classes.filter(Boolean).join(" ")}
        role="button"
        tabIndex={0}
        data-dir-row={id(p)}
        title={t(finished ? "proj.all_done_tip" : "proj.rmb_tip")}
        onClick={() => props.onFilter(nextFilter(p, filter))}
        onContextMenu={(e) => {
          e.preventDefault();
          props.onProjectCtx(e, p);
        }}
      >
        {arrow !== null ? (
          <button
            type="button"
            className={arrow ? "qm-dir__arrow qm-dir__arrow--open" : "qm-dir__arrow"}
            data-dir-arrow={id(p)}
            onClick={(e) => {
              e.stopPropagation();
              setExpanded((set) => {
                const next = new Set(set);
                if (next.has(id(p))) next.delete(id(p));
                else next.add(id(p));
                return next;
              });
            }}
          >
            ›
          </button>
        ) : (
          <span className="qm-dir__arrow qm-dir__arrow--none" />
        )}
        <span className="qm-dot" style={{ background: typeof p.color === "string" ? p.color : "var(--qn-dim)" }} />
        <span className="qm-dir__name">{String(p.name ?? "")}</span>
        {finished && (
          <span className="qm-dir__tick" title={t("proj.all_done")} data-dir-done>
            ✓
          </span>
        )}
        {deadline ? (
          <span className={deadline < today ? "qm-pill qm-pill--warn" : "qm-pill"} data-dir-deadline={deadline}>
            {t("common.until")} {dayMonthText(deadline)}
          </span>
        ) : (
          open > 0 && <span className="qm-pill">{open}</span>
        )}
      </div>
    );
  };

  const directions = topProjects(projects).filter((p) => shown(p, filter));
  const bottom = (key: string, tip: string | null, run: (() => void) | undefined, marker: string, on = false) => (
    <button
      type="button"
      className={on ? "qm-side__row qm-side__row--on" : "qm-side__row"}
      title={tip ? t(tip) : undefined}
      disabled={!run}
      {...{ [marker]: "" }}
      onClick={run}
    >
      {t(key)}
    </button>
  );

  return (
    <nav className="qm-side" data-manage-sidebar>
      <div className="qm-side__views">
        {props.views.map((v) => (
          <button
            key={v}
            type="button"
            className={v === props.view ? "qm-side__row qm-side__row--on" : "qm-side__row"}
            data-side-view={v}
            onClick={() => props.onView(v)}
          >
            <span className="qm-side__label">{props.viewLabel(v)}</span>
            {(props.counts as unknown as Record<string, number>)[v] ? <span className="qm-pill">{(props.counts as unknown as Record<string, number>)[v]}</span> : null}
          </button>
        ))}
        <div className="qm-side__more-wrap">
          <button ref={setMore} type="button" className="qm-side__row qm-side__more" title={t("view.more_tip")} data-side-more onClick={() => setPicker((x) => !x)}>
            <span className="qm-side__label">+ {t("side.more_views")}</span>
            <KeyCap text={hotkeyLabel("manage.viewPalette")} />
          </button>
          {picker && (
            <ViewPicker
              anchor={more}
              allViews={props.allViews}
              viewLabel={props.viewLabel}
              onView={props.onView}
              onViewsSettings={props.onViewsSettings}
              onClose={() => setPicker(false)}
            />
          )}
        </div>
      </div>
      <div className="qm-side__dirs">
        <div className="qm-side__head">
          <span>{t("side.dirs")}</span>
          <button type="button" className="qm-side__add" title={t("dir.add")} data-dir-add onClick={props.onAddDir}>
            +
          </button>
        </div>
        {projects.length === 0 && <p className="qm-side__hint">{t("dir.hint")}</p>}
        {directions.map((d) => {
          const inner = subProjects(projects, id(d)).filter((p) => shown(p, filter));
          const open = expanded.has(id(d)) || filter === id(d) || inner.some((p) => id(p) === filter);
          return (
            <div key={id(d)} className="qm-side__dir">
              {row(d, false, inner.length > 0 ? open : null)}
              {open && (
                <>
                  {inner.map((p) => row(p, true, null))}
                  <button type="button" className="qm-dir qm-dir--inner qm-dir--add" data-dir-add-project={id(d)} onClick={() => props.onAddProject(id(d))}>
                    {t("proj.add")}
                  </button>
                </>
              )}
            </div>
          );
        })}
      </div>
      <div className="qm-side__bottom">
        {bottom("more.works_tree", "more.works_tree.sub", props.onWorks, "data-side-works")}
        {bottom("cmd.open_stats.label", "more.stats.sub", props.onStats, "data-side-stats", props.statsOn === true)}
        {bottom("kb.people.t", null, props.onPeople, "data-side-people")}
        {bottom("set.archive", null, props.onArchive, "data-side-archive")}
      </div>
    </nav>
  );
}
