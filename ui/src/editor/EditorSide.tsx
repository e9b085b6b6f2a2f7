// The editor's left column: the shared project panel and the markers list.
import { useState } from "react";
import { appStore } from "../core/store/appStore";
import { translate, useLanguage } from "../core/texts";
import { ProjectPanel } from "../files/ProjectPanel";
import type { EditorPage } from "./editorPages";
import { MarkersList } from "./comps/MarkersList";

export function EditorSide({ page, objectId }: { page: EditorPage; objectId: string }) {
  useLanguage();
  const [tab, setTab] = useState<"project" | "markers">("project");
  const isUnit = appStore.getState().data?.units.some((u) => u.id === objectId) ?? false;
  return (
    <aside className="qn-editor__side" data-editor-side={tab}>
      <div className="qn-editor__side-tabs" role="tablist">
        <button type="button" role="tab" aria-selected={tab === "project"} data-side-tab="project" onClick={() => setTab("project")}>
          {translate("editor.side.project")}
        </button>
        <button type="button" role="tab" aria-selected={tab === "markers"} data-side-tab="markers" onClick={() => setTab("markers")}>
          {translate("editor.markers.title")}
        </button>
      </div>
      <div className="qn-editor__side-body">{tab === "project" ? isUnit && <ProjectPanel unitId={objectId} /> : <MarkersList page={page} />}</div>
    </aside>
  );
}
