// The editor's project panel: the shared project panel with the page's
// compositions and sequences, and the sources below it.
import { useEffect, useMemo, useRef, useState } from "react";
import { appStore } from "../core/store/appStore";
import { useSlice } from "../core/store/observable";
import { translate, useLanguage } from "../core/texts";
import { ProjectPanel } from "../files";
import { openProjectItemElsewhere, panelItems, type PanelItem } from "../files";
import type { EditorPage } from "./editorPages";
import { activate, compTabMenu } from "./comps/CompTabs";
import { ContextMenu } from "./comps/ContextMenu";
import { openCompDialog } from "./comps/compDialog";
import { workingCopyOf } from "./comps/settings";
import { useSeqPictures } from "./sources/seqPictures";
import { deleteComposition, renameComposition, type Composition, type MediaSource } from "../montage";
import { deleteSequence } from "./sources/userJobs";
import { SHOW_PANEL_EVENT, showPanel } from "./commands/panels/layerView";
import { openFootage } from "./commands/panels/footage";
import { getUiPrefs } from "../core/settings/ui";
import { pickAndImportSources } from "./sources/importer";
import { existingSource } from "./sources/sourceOf";
import { SourceList, sourceMeta, useSourceMenu } from "./sources/SourceList";
import { pickPanelItem } from "./sources/pickItem";
import { isRec } from "../core/model/types";

/** What dragging a composition out of the project panel carries: its id. */
export const COMP_DRAG_TYPE = "application/x-qn-comp";

const compIdOf = (item: PanelItem): string | null => (typeof item.raw.compId === "string" ? item.raw.compId : null);

/** The page's compositions as items of the panel, standing for the page's own item. */
export function compItems(comps: readonly Composition[]): PanelItem[] {
  return comps.map((c) => ({ id: `comp:${c.id}`, kind: "comp", name: c.name, at: "", dur: 0, size: 0, bin: null, media: null, fileKind: null, ext: "", raw: { compId: c.id } }));
}

const sourceIdOf = (item: PanelItem): string | null => (typeof item.raw.sourceId === "string" ? item.raw.sourceId : null);

/** The sequence sources as picture items of the panel: they have no media row of their own. */
export function seqItems(sources: readonly MediaSource[]): PanelItem[] {
  return sources
    .filter((s) => s.kind === "seq")
    .map((s) => ({ id: `seq:${s.id}`, kind: "file", name: s.name, at: "", dur: s.duration, size: 0, bin: null, media: null, fileKind: "image", ext: "", raw: { sourceId: s.id } }));
}

/** Opening a composition makes it the active one, with no selection and the playhead at its start. */
function openComp(page: EditorPage, id: string): void {
  page.time = 0;
  activate(page, id);
}

export function EditorSide({ page, objectId, pageId, onSwitchPage }: { page: EditorPage; objectId: string; pageId: string; onSwitchPage: (pageId: string) => void }) {
  useLanguage();
  const unit = useSlice(appStore, (s) => s.data?.units.find((u) => u.id === objectId) ?? null);
  const media = useSlice(appStore, (s) => s.data?.media);
  const menu = useSourceMenu(page);
  const interpret = useRef(menu.interpret);
  interpret.current = menu.interpret;
  // A command asks for the interpretation dialog.
  useEffect(() => {
    const show = (e: Event) => {
      const d = (e as CustomEvent<{ pageKey?: string; panel?: string; item?: string }>).detail;
      if (d?.pageKey !== page.key) return;
      if (d.panel === "interpret" && d.item) interpret.current(d.item);
    };
    window.addEventListener(SHOW_PANEL_EVENT, show);
    return () => window.removeEventListener(SHOW_PANEL_EVENT, show);
  }, [page.key]);
  const [compMenu, setCompMenu] = useState<{ id: string; x: number; y: number } | null>(null);
  // The media rows the panel shows as its items: their sources need no second row below.
  const shownRows = useMemo(() => new Set(unit ? panelItems(unit, media ?? []).flatMap((i) => (i.media ? [i.media] : [])) : []), [unit, media]);
  const project = page.session.project();
  const comp = project.timelines.find((c) => c.id === project.activeId) ?? null;
  const extra = useMemo(() => [...compItems(project.timelines), ...seqItems(project.sources)], [project.timelines, project.sources]);
  const pictures = useSeqPictures(project.sources);
  const solidSize = comp ? { w: comp.w, h: comp.h } : { w: workingCopyOf(null).w, h: workingCopyOf(null).h };
  const hidden = useMemo(() => new Set([pageId]), [pageId]);
  const sourceOf = (item: PanelItem) => {
    const own = sourceIdOf(item);
    if (own) return project.sources.find((s) => s.id === own);
    return item.media ? existingSource(project, item.media) : undefined;
  };
  return (
    <aside className="qn-editor__side" data-editor-side="project">
      <div className="qn-editor__side-body">
        {
          <>
            {unit && (
              <ProjectPanel
                unitId={objectId}
                onImport={() => void pickAndImportSources(page)}
                importDisabled={page.readOnly}
                onNewComp={() => openCompDialog(page, "create")}
                solidSize={solidSize}
                itemPicture={(item) => {
                  const seq = sourceIdOf(item);
                  return seq ? (pictures.get(seq) ?? null) : null;
                }}
                itemMeta={(item) => {
                  const src = sourceOf(item);
                  return src ? sourceMeta(src, comp) : null;
                }}
                extraItems={extra}
                hiddenIds={hidden}
                onOpenItem={(item) => {
                  const comp = compIdOf(item);
                  const seq = sourceIdOf(item);
                  if (comp) openComp(page, comp);
                  // A sequence opens its settings.
                  else if (seq) menu.showProps(seq);
                  // Another edit page's item switches to that page.
                  else if (item.kind === "comp" && item.raw.type === "edit") onSwitchPage(item.id);
                  // Boards and scenes open in their own areas.
                  else if (item.kind === "board" || item.kind === "scene") openProjectItemElsewhere(objectId, item);
                  // In composition mode a media item opens in the footage panel.
                  else if (getUiPrefs().editTlMode === "fx" && sourceOf(item)?.mediaId) {
                    openFootage(page.key, sourceOf(item)!.id);
                    showPanel(page.key, "footage");
                  }
                  else return false;
                  return true;
                }}
                itemDrag={(item) => {
                  const comp = compIdOf(item);
                  return comp ? { [COMP_DRAG_TYPE]: comp } : null;
                }}
                onDeleteExtra={(items) => {
                  // Compositions go as one undo step; a sequence asks first, its frames leave the disk.
                  const comps = items.map(compIdOf).filter((id): id is string => id !== null);
                  if (comps.length) page.session.commitProject(comps.reduce((p, id) => deleteComposition(p, id), page.session.project()));
                  const seq = items.map(sourceIdOf).find((id) => id !== null);
                  if (seq && !page.readOnly) void deleteSequence(page, seq);
                }}
                onPick={(item) => void pickPanelItem(page, sourceOf(item)?.id ?? null, item.media ? media?.find((r) => isRec(r) && r.id === item.media) : undefined)}
                renameOf={(item) => {
                  const comp = compIdOf(item);
                  return comp && !page.readOnly ? (name) => page.session.commitProject(renameComposition(page.session.project(), comp, name)) : null;
                }}
                onItemMenu={(item, at) => {
                  const comp = compIdOf(item);
                  // A read-only project offers no composition edits.
                  if (comp) {
                    if (!page.readOnly) setCompMenu({ id: comp, ...at });
                    return !page.readOnly;
                  }
                  const src = sourceOf(item);
                  if (src) menu.open(src.id, at);
                  return !!src;
                }}
              />
            )}
            {!unit && (
              // An object with no work of its own has no project panel: its import button stands alone.
              <div className="qn-srcimport">
                <button type="button" className="qn-comp__btn" data-editor-import disabled={page.readOnly} onClick={() => void pickAndImportSources(page)}>
                  {translate("editor.src.import")}
                </button>
              </div>
            )}
            <SourceList page={page} menu={menu} shownRows={shownRows} />
          </>
        }
      </div>
      {menu.node}
      {compMenu && (
        <ContextMenu
          at={compMenu}
          header={project.timelines.find((c) => c.id === compMenu.id)?.name}
          items={compTabMenu(page, compMenu.id)}
          onClose={() => setCompMenu(null)}
        />
      )}
    </aside>
  );
}
