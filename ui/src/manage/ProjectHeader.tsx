// The header above a project's views: the way back to its direction, its
// counts and deadline, the view tabs, the optional views and the tools.
import { useRef, useState, type MouseEvent } from "react";
import { parseDayKey, todayKey } from "../core/days";
import type { Rec } from "../core/model/types";
import { plural, t } from "../core/texts";
import { Popover, type AnchorRect, anchorOf } from "../frame";
import "./window/window.css";

export const PROJECT_VIEWS = ["board", "list", "graph", "timeline", "table"] as const;
export type ProjectView = (typeof PROJECT_VIEWS)[number];
const OPTIONAL: readonly string[] = ["timeline", "table"];
const LABEL: Record<ProjectView, string> = { board: "view.kanban", list: "proj.seg.list", graph: "area.tree", timeline: "view.gantt", table: "view.table" };

export interface ProjectTool {
  label: string;
  hint: string;
  run(): void;
}

export interface ProjectHeaderProps {
  project: Rec;
  parent: Rec | null;
  stats: { total: number; done: number };
  seg: string;
  onSeg(id: ProjectView): void;
  viewOn: Readonly<Record<string, boolean>>;
  onToggleView(id: string): void;
  onViewsSettings(): void;
  onMenu(e: MouseEvent): void;
  onClear(projectId: string): void;
  onAddTask(): void;
  tools: readonly ProjectTool[];
}

/** "22 задачи · 3 готово · дедлайн 5 авг", and whether the deadline has passed. */
export function projectStatsLine(stats: { total: number; done: number }, deadline: unknown, today: string = todayKey()): { text: string; late: boolean } {
  const word = plural(stats.total, t("today.w.task1"), t("today.w.task2"), t("today.w.task5"));
  let text = `${stats.total} ${word} · ${t("proj.stats.done", { v0: stats.done })}`;
  const day = typeof deadline === "string" && deadline !== "" ? deadline : null;
  if (day) {
    const at = parseDayKey(day);
    text += ` · ${t("proj.stats.deadline", { v0: `${at.getDate()} ${t(`month.gen.${at.getMonth() + 1}`).slice(0, 3)}` })}`;
  }
  return { text, late: day !== null && day < today };
}

/** The tabs: the three always offered, then the optional ones switched on or open now. */
export const headerTabs = (seg: string, viewOn: Readonly<Record<string, boolean>>): ProjectView[] =>
  PROJECT_VIEWS.filter((v) => !OPTIONAL.includes(v) || viewOn[v] === true || v === seg);

export function ProjectHeader(p: ProjectHeaderProps) {
  const [views, setViews] = useState<AnchorRect | null>(null);
  const [tools, setTools] = useState<AnchorRect | null>(null);
  const plus = useRef<HTMLButtonElement>(null);
  const toolsBtn = useRef<HTMLButtonElement>(null);
  const line = projectStatsLine(p.stats, p.project.deadline);
  const name = String(p.project.name ?? "");
  const colour = typeof p.project.color === "string" ? p.project.color : undefined;
  return (
    <header className="qm-projhead" data-project-header>
      <div className="qm-projhead__title">
        {p.parent && (
          <>
            <button type="button" className="qm-btn qm-btn--ghost" title={t("proj.header.to_parent")} onClick={() => p.onClear(String(p.parent!.id))}>
              {String(p.parent.name ?? "")}
            </button>
            <span className="qm-dim">›</span>
          </>
        )}
        {!p.parent && <span className="qm-projhead__dot" style={{ background: colour }} data-proj-dot />}
        <h2>{name}</h2>
        <span className={line.late ? "qm-projhead__stats qm-projhead__stats--late" : "qm-projhead__stats"} data-proj-stats data-proj-late={line.late}>
          {line.text}
        </span>
      </div>
      <div className="qm-projhead__bar">
        <span className="qm-seg">
          {headerTabs(p.seg, p.viewOn).map((v) => (
            <button key={v} type="button" className={v === p.seg ? "qm-seg__item qm-seg__item--on" : "qm-seg__item"} data-proj-seg={v} aria-pressed={v === p.seg} onClick={() => p.onSeg(v)}>
              {t(LABEL[v])}
            </button>
          ))}
        </span>
        <button ref={plus} type="button" className="qm-icon-btn" title={t("view.more_tip")} data-proj-views onClick={() => setViews(views ? null : anchorOf(plus.current))}>
          +
        </button>
        <span className="qm-win__grow" />
        {p.tools.length > 0 && (
          <button ref={toolsBtn} type="button" className="qm-btn qm-btn--ghost" title={t("more.tip")} data-proj-tools onClick={() => setTools(tools ? null : anchorOf(toolsBtn.current))}>
            {t("more.tools")} ▾
          </button>
        )}
        <button type="button" className="qm-icon-btn" title={t("proj.rmb_tip")} onClick={p.onMenu}>
          ⋯
        </button>
        <button type="button" className="qm-btn qm-btn--accent" data-proj-add onClick={p.onAddTask}>
          {t("today.add")}
        </button>
      </div>
      {views && (
        <Popover rect={views} width={260} onClose={() => setViews(null)}>
          <div className="qm-menu__head">{t("proj.views.head")}</div>
          {PROJECT_VIEWS.map((v) =>
            OPTIONAL.includes(v) ? (
              <button key={v} type="button" className="qm-menu__item" data-proj-view-toggle={v} aria-pressed={p.viewOn[v] === true} onClick={() => p.onToggleView(v)}>
                <span style={{ flex: 1 }}>{t(LABEL[v])}</span>
                <span className={p.viewOn[v] ? "qm-chip qm-chip--on" : "qm-chip"}>{p.viewOn[v] ? "●" : "○"}</span>
              </button>
            ) : (
              <button key={v} type="button" className="qm-menu__item" onClick={() => {
                setViews(null);
                p.onSeg(v);
              }}>
                <span style={{ flex: 1 }}>{t(LABEL[v])}</span>
                <span className="qm-dim">{t("proj.views.always")}</span>
              </button>
            ),
          )}
          <button type="button" className="qm-menu__item qm-dim" onClick={() => {
            setViews(null);
            p.onViewsSettings();
          }}>
            {t("side.views_where")}
          </button>
        </Popover>
      )}
      {tools && (
        <Popover rect={tools} width={280} onClose={() => setTools(null)}>
          <div className="qm-menu__head">{t("proj.tools.head", { v0: name })}</div>
          {p.tools.map((tool) => (
            <button key={tool.label} type="button" className="qm-menu__item qm-menu__item--two" onClick={() => {
              setTools(null);
              tool.run();
            }}>
              <span>{tool.label}</span>
              <span className="qm-dim">{tool.hint}</span>
            </button>
          ))}
          <p className="qm-note">{t("proj.tools.foot")}</p>
        </Popover>
      )}
    </header>
  );
}
