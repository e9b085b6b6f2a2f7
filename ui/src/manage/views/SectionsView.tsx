// "Разделы": every multi-day task as a section card.
import { useState, type MouseEvent } from "react";
import type { Rec } from "../../core/model/types";
import { dayMonthText } from "../../core/days";
import { readableColor } from "../../core/colors";
import { t } from "../../core/texts";
import { sectionDays, sections, tabCountText } from "./sectionsModel";
import { TimelineTaskWindow } from "../window/TimelineTaskWindow";
import "../graph/graph.css";

export interface SectionsViewProps {
  projects: readonly Rec[];
  filterProject: string | null;
  tasks: readonly Rec[];
  /** The full task window, from the section's own window. */
  onOpenTask(id: string): void;
  onTaskCtx(e: MouseEvent, task: Rec): void;
  onUpdateTask?: (id: string, patch: Rec) => void;
}

export function SectionsView({ projects, filterProject, tasks, onOpenTask, onTaskCtx, onUpdateTask }: SectionsViewProps) {
  const [archive, setArchive] = useState(false);
  const [shown, setShown] = useState<string | null>(null);
  const shownTask = shown ? tasks.find((x) => x.id === shown) : undefined;
  const { open, done } = sections(tasks, projects, filterProject);
  const card = (x: Rec) => {
    const project = projects.find((p) => p.id === x.projectId);
    const pc = typeof project?.color === "string" ? project.color : null;
    const colour = typeof x.color === "string" && x.color ? x.color : (pc ?? "var(--qn-dim)");
    const tabs = Array.isArray(x.tabs) ? (x.tabs as Rec[]) : [];
    const canvases = tabs.filter((tab) => tab.type === "canvas").length;
    return (
      <div
        key={String(x.id)}
        className="qg-section"
        data-section={String(x.id)}
        data-task-id={String(x.id)}
        style={{ borderTopColor: colour, opacity: x.done === true ? 0.65 : undefined }}
        onClick={() => setShown(String(x.id))}
        onContextMenu={(e) => {
          e.preventDefault();
          onTaskCtx(e, x);
        }}
      >
        <b className={x.done === true ? "qm-done" : undefined}>{String(x.title ?? "")}</b>
        <span className="qm-dim" data-section-days={sectionDays(x)}>
          {dayMonthText(String(x.date ?? ""))} — {dayMonthText(String(x.endDate ?? ""))} · {sectionDays(x)} {t("time.days_short")} {typeof x.estimate === "number" ? x.estimate : 0} {t("time.h_per_day")}
        </span>
        {project && <span style={{ color: pc ? readableColor(pc) : undefined }}>{String(project.name ?? "")}</span>}
        <span className="qm-dim">
          {tabCountText(tabs.length)}
          {canvases > 0 ? ` · 🎨 ${canvases}` : ""}
        </span>
      </div>
    );
  };
  return (
    <div className="qg-sections" data-sections-view>
      <h2>{t("cmd.view_notes.label")}</h2>
      <p className="qg-hint">{t("notes.sections.note")}</p>
      {open.length === 0 && done.length === 0 && <p className="qg-hint">{t("notes.sections.empty")}</p>}
      <div className="qg-sections__grid">{open.map(card)}</div>
      {shownTask && (
        <TimelineTaskWindow
          task={shownTask}
          projects={projects}
          onClose={() => setShown(null)}
          {...(onUpdateTask ? { onChange: (patch: Rec) => onUpdateTask(String(shownTask.id), patch) } : {})}
          onOpenTask={() => {
            setShown(null);
            onOpenTask(String(shownTask.id));
          }}
        />
      )}
      {done.length > 0 && (
        <div className="qg-sections__archive">
          <button type="button" className="qg-link-btn" onClick={() => setArchive((a) => !a)}>
            {t("notes.archive")} {done.length}
          </button>
          {archive && <div className="qg-sections__grid">{done.map(card)}</div>}
        </div>
      )}
    </div>
  );
}
