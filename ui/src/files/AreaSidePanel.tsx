// The side panel of a work's document areas. The 3D area shows it first;
// its scene tab arrives with the viewer, and the canvas and edit workspaces
// reuse the same panel.
import { useState } from "react";
import { appStore } from "../core/store";
import { useSlice } from "../core/store/observable";
import { t } from "../core/texts";
import { DiskExplorer } from "./DiskExplorer";
import { importToProject } from "./importToProject";
import { ProjectPanel } from "./ProjectPanel";
import "./AreaSidePanel.css";

export interface AreaSidePanelProps {
  unitId: string;
}

type PanelTab = "project" | "explorer";

export function AreaSidePanel({ unitId }: AreaSidePanelProps) {
  const [tab, setTab] = useState<PanelTab>("project");
  const unit = useSlice(appStore, (s) => s.data?.units.find((u) => u.id === unitId) ?? null);
  const importPaths = (paths: string[]) => {
    if (unit) void importToProject(unit, { paths });
  };
  return (
    <aside className="qn-side" data-area-side-panel>
      <nav className="qn-side__tabs">
        <button type="button" className={tab === "project" ? "on" : ""} data-side-tab="project" onClick={() => setTab("project")}>
          {t("side.project")}
        </button>
        <button type="button" className={tab === "explorer" ? "on" : ""} data-side-tab="explorer" onClick={() => setTab("explorer")}>
          {t("side.explorer")}
        </button>
      </nav>
      <div className="qn-side__body">
        {tab === "project" && <ProjectPanel unitId={unitId} filters="three" />}
        {tab === "explorer" && <DiskExplorer unitId={unitId} onImportPaths={importPaths} />}
      </div>
    </aside>
  );
}
