// The editor's left column: the shared project panel and the markers list.
import { useState } from "react";
import { appStore } from "../core/store/appStore";
import { translate, useLanguage } from "../core/texts";
import { ProjectPanel } from "../files/ProjectPanel";
import type { EditorPage } from "./editorPages";
import { MarkersList } from "./comps/MarkersList";
import { pickAndImportSources } from "./sources/importer";
import { SourceList } from "./sources/SourceList";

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
      {tab === "project" && (
        <div className="qn-srcimport">
          <button type="button" className="qn-comp__btn" data-editor-import disabled={page.readOnly} onClick={() => void pickAndImportSources(page)}>
            {translate("editor.src.import")}
          </button>
        </div>
      )}
      <div className="qn-editor__side-body">
        {tab === "project" ? (
          <>
            <SourceList page={page} />
            {isUnit && <ProjectPanel unitId={objectId} />}
          </>
        ) : (
          <MarkersList page={page} />
        )}
      </div>
    </aside>
  );
}
