// The quick look at a multi-day task from the sections view.
import { useState } from "react";
import { dayMonthText } from "../../core/days";
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { ObjectTabs } from "../tabs/ObjectTabs";
import { tabsOf } from "../tabs/objectTabsModel";
import { WindowFrame } from "./WindowFrame";
import { CloseButton, FullToggle } from "./windowParts";
import { projectCrumbs } from "../../core/widgets/ProjectSelect";
import "./window.css";

export interface TimelineTaskWindowProps {
  task: Rec;
  projects: readonly Rec[];
  onClose(): void;
  onOpenTask(): void;
  /** Changes the task; without it the tabs are shown but kept as they are. */
  onChange?: (patch: Rec) => void;
}

export function TimelineTaskWindow({ task, projects, onClose, onOpenTask, onChange }: TimelineTaskWindowProps) {
  const [full, setFull] = useState(false);
  const [tabId, setTabId] = useState<string | null>(null);
  const crumbs = projectCrumbs(projects, task.projectId);
  const dates = [task.date, task.endDate].filter((d): d is string => typeof d === "string" && d !== "").map(dayMonthText).join(" — ");
  return (
    <WindowFrame kind="timeline" objectId={String(task.id)} full={full} setFull={setFull} onClose={onClose} backdropCloses skipHandledEscape>
      <header className="qm-win__head">
        <span className="qm-dim">
          {t("task.from_timeline")} {dates}
        </span>
        {crumbs && <span style={{ color: crumbs.color }}>● {crumbs.name}</span>}
        <span className="qm-win__grow" />
        <button type="button" className="qm-btn qm-btn--ghost" data-open-task onClick={onOpenTask}>
          {t("task.settings")}
        </button>
        <FullToggle full={full} setFull={setFull} on={t("common.fullscreen")} off={t("common.exit_fullscreen")} />
        <CloseButton onClose={onClose} />
      </header>
      <div className="qm-win__main">
        <h2 className="qm-win__title">{String(task.title ?? "")}</h2>
        <ObjectTabs
          tabs={tabsOf(task)}
          activeId={tabId}
          setActiveId={setTabId}
          onChangeTabs={(tabs) => onChange?.({ tabs })}
          clip={null}
          onCopyTab={() => undefined}
          onPasteTab={() => undefined}
          full={full}
          onToggleFull={() => setFull(!full)}
          minusHeight={290}
          objectId={String(task.id)}
          onLeave={onClose}
        />
      </div>
    </WindowFrame>
  );
}
