// The side-panel tabs of a work's document areas: the project panel and the
// disk explorer. The 3D viewer shows them beside its scene tab.
import { useState, type ReactNode } from "react";
import type { Rec } from "../core/model/types";
import { appStore } from "../core/store";
import { useSlice } from "../core/store/observable";
import { t } from "../core/texts";
import { notify } from "../frame";
import { DiskExplorer } from "./DiskExplorer";
import { previewRow } from "./explorer";
import { openProjectItemElsewhere } from "./projectPanel";
import { FilePreview } from "./FilePreview";
import "./FilesTab.css";
import { claimedImport } from "./areaImport";
import { importToProject } from "./importToProject";
import { ProjectPanel } from "./ProjectPanel";

/** What the panel's host offers the tabs: the 3D area sends project folders to Blender. */
export interface SideTabHost {
  onSendFolder?: (folder: string | null, name: string) => void;
}

/** A tab of a side panel: its id, its label and what it shows. */
export interface SideTab {
  id: string;
  label: string;
  render: (host?: SideTabHost) => ReactNode;
}

function ProjectExplorer({ unitId }: { unitId: string }) {
  const unit = useSlice(appStore, (s) => s.data?.units.find((u) => u.id === unitId) ?? null);
  const importPaths = (paths: string[]) => {
    const claimed = claimedImport(unitId);
    if (claimed) claimed(paths);
    else if (unit) void importToProject(unit, { paths });
  };
  const [preview, setPreview] = useState<Rec | null>(null);
  const showPreview = (path: string) => setPreview(previewRow(path, appStore.getState().data?.media ?? [], unitId));
  return (
    <>
      <DiskExplorer unitId={unitId} onImportPaths={importPaths} onPreview={showPreview} />
      {preview && <FilePreview row={preview} onClose={() => setPreview(null)} say={(m) => notify(m, "warn")} />}
    </>
  );
}

/** The project panel's and the explorer's tabs of a work. */
export function projectSideTabs(unitId: string, filters: "default" | "three"): SideTab[] {
  return [
    { id: "project", label: t("side.project"), render: (host) => <ProjectPanel unitId={unitId} filters={filters} onSendFolder={host?.onSendFolder} onOpenItem={(item) => openProjectItemElsewhere(unitId, item)} /> },
    { id: "explorer", label: t("side.explorer"), render: () => <ProjectExplorer unitId={unitId} /> },
  ];
}
