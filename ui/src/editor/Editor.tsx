// The edit area's workspace: the page switcher, the composition tabs and the
// dock that arranges the editor's panels.
import { useEffect, useMemo } from "react";
import type { KestrixDocument, Rec, WorkspaceTab } from "../core/model/types";
import { appStore } from "../core/store/appStore";
import { t, useLanguage } from "../core/texts";
import { findObject } from "../frame";
import { DocPages } from "../notes";
import { flushAllPages, flushPage, followMedia, openEditorPage, pageKey, warnOnce } from "./editorPages";
import { FormatQuestion } from "./FormatQuestion";
import { PrecomposeDialog } from "./PrecomposeDialog";
import { exposeEditorForTests } from "./testHook";
import { usePage } from "./usePage";
import { CompTabs } from "./comps/CompTabs";
import { CompSettingsHost } from "./comps/CompSettingsDialog";
import { DeliverHost } from "./export/DeliverDialog";
import { useExportKey } from "./export/keys";
import { MoreMenu } from "./MoreMenu";
import { followSources, stopSources } from "./sources/background";
import { JobNotices } from "./sources/JobNotices";
import { SequenceHost } from "./sources/SequenceDialog";
import { FilesFromOtherHost } from "./comps/FilesFromOther";
import { MenuBar } from "./commands/MenuBar";
import { useAeCommands } from "./commands/useAeCommands";
import { pageElementRef } from "./commands/pageOwner";
import { selectedClipName } from "./commands/aeCommands";
import { usePublish } from "../assistant";
import { Dock } from "./dock/Dock";
import { useDockMode } from "./dock/mode";
import "./Editor.css";

/** What the editor asks of the page calls frame hands it. */
export interface EditorCallbacks {
  /** Null shows no page: the overview tab's start page. */
  select(pageId: string | null): void;
  saveContent(pageId: string, content: unknown): void;
  rename(pageId: string, name: string): void;
  addPage(type: string, base: string): string | null;
  deletePage(pageId: string, type: string): void;
}

export interface EditorProps {
  doc: KestrixDocument;
  tab: WorkspaceTab;
  callbacks: EditorCallbacks;
}

let flushHooked = false;

function hookFlush(): void {
  if (flushHooked) return;
  flushHooked = true;
  appStore.getState().onBeforeFlush(flushAllPages);
}

export const editPagesOf = (object: Rec | undefined): Rec[] =>
  Array.isArray(object?.tabs) ? (object!.tabs as Rec[]).filter((p) => p && typeof p === "object" && p.type === "edit") : [];

function PageBody({ objectId, page: rec, callbacks }: { objectId: string; page: Rec; callbacks: EditorCallbacks }) {
  const pageId = String(rec.id);
  const key = pageKey(objectId, pageId);
  const page = openEditorPage(key, rec.content, (text) => callbacks.saveContent(pageId, text));
  useEffect(() => {
    hookFlush();
    warnOnce(page);
    exposeEditorForTests(page);
    const media = () => appStore.getState().data?.media ?? [];
    followMedia(page, media());
    let last = media();
    const stop = appStore.subscribe(() => {
      const now = media();
      if (now !== last) (last = now), followMedia(page, now);
    });
    const follow = () => followSources(page);
    page.listeners.add(follow);
    follow();
    // A drag whose final commit never came (the pointer left the window) still ends as one step. Looked at
    // once the event has been through every listener: this one is added before any drag's own, and ending
    // the gesture ahead of the drag's release would make that release a second edit against the live state,
    // which loses the drag's change of track.
    let pending: ReturnType<typeof setTimeout> | null = null;
    const end = () => {
      if (pending === null) pending = setTimeout(() => ((pending = null), page.session.endGesture()), 0);
    };
    const ends = ["pointerup", "pointercancel", "blur"] as const;
    for (const e of ends) window.addEventListener(e, end);
    return () => {
      stop();
      page.listeners.delete(follow);
      stopSources(page);
      for (const e of ends) window.removeEventListener(e, end);
      if (pending !== null) clearTimeout(pending);
      page.session.endGesture();
      flushPage(key);
    };
  }, [key, page]);
  usePage(page);
  // The assistant is told which clip is selected.
  const clipName = selectedClipName(page);
  usePublish(() => ({ clipName }), [clipName]);
  useExportKey(page);
  const mode = useDockMode();
  const aeShown = mode === "fx" && !!page.session.project().activeId;
  useAeCommands(page, aeShown);
  const ownRef = useMemo(() => pageElementRef(key), [key]);
  return (
    <div ref={ownRef} className="qn-editor__body" data-editor={key} data-readonly={page.readOnly ? "" : undefined}>
      {page.readOnly && <p className="qn-editor__warning" data-readonly-warning>{t(page.unreadable ? "editor.unreadable" : "editor.readonly")}</p>}
      <CompTabs page={page} />
      <MenuBar active={aeShown} />
      <Dock key={mode} mode={mode} host={{ page, objectId, pageId, onSwitchPage: callbacks.select }} />
      <FormatQuestion />
      <PrecomposeDialog />
      <CompSettingsHost />
      <DeliverHost />
      <SequenceHost />
      <FilesFromOtherHost />
      <JobNotices />
    </div>
  );
}

export function Editor({ doc, tab, callbacks }: EditorProps) {
  useLanguage();
  const object = findObject(doc, tab.kind, tab.objectId);
  const pages = editPagesOf(object);
  const shown = pages.find((p) => p.id === tab.pageTabId) ?? pages[0];
  if (!shown)
    return (
      <div className="qn-editor" data-editor-empty>
        <p className="qn-editor__empty">{t("editor.no_pages")}</p>
      </div>
    );
  return (
    <div className="qn-editor">
      <div className="qn-editor__header">
        <DocPages
          pages={pages.map((p) => ({ id: String(p.id), name: String(p.name ?? "") }))}
          activeId={String(shown.id)}
          onSelect={callbacks.select}
          onAdd={() => void callbacks.addPage("edit", t("area.edit"))}
          onRename={callbacks.rename}
          onDelete={(id) => callbacks.deletePage(id, "edit")}
        />
        <MoreMenu pageKey={pageKey(tab.objectId, String(shown.id))} />
      </div>
      <PageBody key={String(shown.id)} objectId={tab.objectId} page={shown} callbacks={callbacks} />
    </div>
  );
}
