// The project header as the root shows it above a project's views, with
// its tools: the estimate, the token calculator, the report and the call intake.
import type { MouseEvent } from "react";
import type { KestrixDocument } from "../core/model/types";
import { t } from "../core/texts";
import { projectWithChildren } from "../core/model/projectTree";
import { ProjectHeader, type ProjectView } from "./ProjectHeader";

/** The views above which the header shows. */
export const HEADER_VIEWS: readonly string[] = ["graph", "board", "timeline", "table"];

export interface ProjectHeaderMountProps {
  data: KestrixDocument;
  projectId: string;
  view: string;
  onSeg(id: ProjectView): void;
  onToggleView(id: string): void;
  onViewsSettings(): void;
  onMenu(e: MouseEvent): void;
  onClear(projectId: string): void;
  onAddTask(): void;
  onMoney(): void;
  onReport(): void;
  onIntake(): void;
}

export function ProjectHeaderMount(p: ProjectHeaderMountProps) {
  const project = p.data.projects.find((x) => x.id === p.projectId);
  if (!project) return null;
  const parent = project.parentId ? (p.data.projects.find((x) => x.id === project.parentId) ?? null) : null;
  const scope = new Set(projectWithChildren(p.data.projects, p.projectId));
  const tasks = p.data.tasks.filter((x) => scope.has(String(x.projectId ?? "")));
  const viewOn = Object.fromEntries(p.data.settings.views.map((v) => [v.id, v.visible === true]));
  const seg = p.view === "graph" ? (p.data.settings.graphList === true ? "list" : "graph") : p.view;
  return (
    <ProjectHeader
      project={project}
      parent={parent}
      stats={{ total: tasks.length, done: tasks.filter((x) => x.done === true).length }}
      seg={seg}
      onSeg={p.onSeg}
      viewOn={viewOn}
      onToggleView={p.onToggleView}
      onViewsSettings={p.onViewsSettings}
      onMenu={p.onMenu}
      onClear={p.onClear}
      onAddTask={p.onAddTask}
      tools={[
        { label: t("more.estimate"), hint: t("more.estimate.sub"), run: p.onMoney },
        { label: t("cmd.open_tokencalc.label"), hint: t("more.tokens.sub"), run: p.onMoney },
        { label: t("cmd.open_report.label"), hint: t("more.report.sub"), run: p.onReport },
        { label: t("cmd.open_intake.label"), hint: t("more.intake.sub"), run: p.onIntake },
      ]}
    />
  );
}
