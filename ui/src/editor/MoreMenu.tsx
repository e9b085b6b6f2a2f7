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

const openDockMenu = (menu: "panels" | "layouts") => window.dispatchEvent(new CustomEvent(OPEN_DOCK_MENU, { detail: menu }));

export function MoreMenu({ pageKey }: { pageKey: string }) {
  useLanguage();
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const [settings, setSettings] = useState(false);
  const page = findEditorPage(pageKey);
  const active = page?.session.project().activeId ?? null;
  const mode = useDockMode();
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
          ]}
          onClose={() => setAt(null)}
        />
      )}
      <button type="button" className="qn-editor__more" data-editor-export title={translate("editor.dock.export_tip")} disabled={!active || !page} onClick={() => page && void openExport(page)}>
        {translate("editor.dock.export")}
      </button>
      {settings && <ProjectSettingsPanel objectId={objectOf(pageKey)} onClose={() => setSettings(false)} />}
    </>
  );
}
