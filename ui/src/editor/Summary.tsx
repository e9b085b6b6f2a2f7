// The composition's name, format and counts: the panel the dock shows for a
// page whose layout has no other content yet.
import { translate } from "../core/texts";
import { EditorEmpty } from "./comps/EditorEmpty";
import type { EditorPage } from "./editorPages";
import { usePage } from "./usePage";

export function Summary({ page }: { page: EditorPage }) {
  usePage(page);
  const project = page.session.project();
  const comp = project.timelines.find((c) => c.id === project.activeId);
  if (!comp) return <EditorEmpty page={page} />;
  return (
    <div className="qn-editor__summary" data-comp={comp.id}>
      <h2 className="qn-editor__name" data-comp-name>
        {comp.name}
      </h2>
      <p className="qn-editor__format">{translate("editor.format", { v0: comp.w, v1: comp.h, v2: comp.fps })}</p>
      <p className="qn-editor__counts" data-counts={`${comp.tracks.length},${comp.clips.length},${comp.transitions.length},${comp.markers.length}`}>
        {translate("editor.counts", { v0: comp.tracks.length, v1: comp.clips.length, v2: comp.transitions.length, v3: comp.markers.length })}
      </p>
    </div>
  );
}
