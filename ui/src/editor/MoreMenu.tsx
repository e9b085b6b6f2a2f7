// The editor header's "more" menu: the dock's panels and layouts (timeline
// mode), composition and project settings, a new composition and the
// exports; beside it the export button.
import { useEffect, useState } from "react";
import { translate, useLanguage } from "../core/texts";
import { findEditorPage } from "./editorPages";
import { openCompDialog } from "./comps/compDialog";
import { ContextMenu } from "./comps/ContextMenu";
import { openDeliver } from "./export/deliver";
import { exportFrame } from "./export/frame";
import { openExport } from "./export/queueRunner";
import { ProjectSettingsPanel } from "../files";
import { OPEN_DOCK_MENU } from "./dock/DockMenus";
import { useDockMode } from "./dock/mode";
import { objectOfPage as objectOf, PROJECT_SETTINGS_EVENT } from "./commands/appCommands";
import { fbErrorText, SendDialog, useFb, type MontageContent, type SendSource } from "../review";
import { notify } from "../core/notices/notice";
import { appStore } from "../core/store";
import { montageSendContent } from "./export/reviewSend";
import type { EditorPage } from "./editorPages";

/** The active composition of the page as a review source with its content. */
function montageSource(page: EditorPage, objectId: string, sources: Readonly<Record<string, number>>): { source: SendSource; content: MontageContent } | null {
  const project = page.session.project();
  const comp = project.timelines.find((c) => c.id === project.activeId);
  if (!comp) return null;
  const content = montageSendContent(project, comp.id, (linkId) =>
    page.session.amend((p) => ({ ...p, timelines: p.timelines.map((c) => (c.id === comp.id ? { ...c, fbLinkId: linkId } : c)) })),
  );
  if (!content) return null;
  const key = `montage:${objectId}.${comp.id}`;
  const unit = appStore.getState().data?.units.some((u) => u.id === objectId) ? objectId : null;
  return { source: { kind: "montage", id: comp.id, key, name: comp.name, threadId: sources[key] ?? null, lastLinkId: comp.fbLinkId ?? null, unitId: unit }, content };
}

const openDockMenu = (menu: "panels" | "layouts") => window.dispatchEvent(new CustomEvent(OPEN_DOCK_MENU, { detail: menu }));

export function MoreMenu({ pageKey }: { pageKey: string }) {
  useLanguage();
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const [settings, setSettings] = useState(false);
  const page = findEditorPage(pageKey);
  const active = page?.session.project().activeId ?? null;
  const mode = useDockMode();
  const fb = useFb();
  const [sending, setSending] = useState<ReturnType<typeof montageSource>>(null);
  // The composition-mode command asks for the same window.
  useEffect(() => {
    const ask = (e: Event) => (e as CustomEvent<{ pageKey?: string }>).detail?.pageKey === pageKey && objectOf(pageKey) && setSettings(true);
    window.addEventListener(PROJECT_SETTINGS_EVENT, ask);
    return () => window.removeEventListener(PROJECT_SETTINGS_EVENT, ask);
  }, [pageKey]);
  return (
    <>
      <button
        type="button"
        className="qn-editor__more"
        data-editor-more
        title={translate("editor.dock.more_tip")}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          setAt({ x: r.right - 236, y: r.bottom + 4 });
        }}
      >
        ⋯
      </button>
      {at && page && (
        <ContextMenu
          at={at}
          items={[
            ...(mode === "cut"
              ? [
                  { label: translate("editor.dock.panels"), attr: "dock-panels", onClick: () => openDockMenu("panels") },
                  { label: translate("editor.dock.layouts"), attr: "dock-layouts", onClick: () => openDockMenu("layouts") },
                  "-" as const,
                ]
              : []),
            { label: translate("editor.dock.more_comp"), attr: "comp-settings", disabled: !active, onClick: () => openCompDialog(page, "edit") },
            { label: translate("editor.more.new_comp"), attr: "new-comp", onClick: () => openCompDialog(page, "create") },
            { label: translate("editor.dock.more_project"), attr: "project-settings", disabled: !objectOf(pageKey), onClick: () => setSettings(true) },
            "-",
            { label: translate("deliver.command"), attr: "export", disabled: !active, onClick: () => void openDeliver(page) },
            { label: translate("frame.command"), attr: "export-frame", disabled: !active, onClick: () => void exportFrame(page) },
            {
              label: translate("fb.send.button"),
              attr: "fb-send",
              disabled: !active || !objectOf(pageKey),
              // A send asked for while the exchange is not on asks for it first.
              onClick: () =>
                void fb.ensureOn().then((snap) => {
                  if (snap.state === "on") setSending(montageSource(page, objectOf(pageKey), snap.sources));
                  else notify(fbErrorText(snap.err), "warn");
                }),
            },
          ]}
          onClose={() => setAt(null)}
        />
      )}
      <button type="button" className="qn-editor__more" data-editor-export title={translate("editor.dock.export_tip")} disabled={!active || !page} onClick={() => page && void openExport(page)}>
        {translate("editor.dock.export")}
      </button>
      {settings && <ProjectSettingsPanel objectId={objectOf(pageKey)} onClose={() => setSettings(false)} />}
      {sending && <SendDialog source={sending.source} content={sending.content} onClose={() => setSending(null)} />}
    </>
  );
}
