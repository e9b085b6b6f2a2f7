// The editor header's "more" menu: composition and project settings, a new composition and the exports.
import { useState } from "react";
import { translate, useLanguage } from "../core/texts";
import { findEditorPage } from "./editorPages";
import { openCompDialog } from "./comps/compDialog";
import { ContextMenu } from "./comps/ContextMenu";
import { openDeliver } from "./export/deliver";
import { exportFrame } from "./export/frame";
import { ProjectSettingsPanel } from "../files/ProjectSettingsPanel";

// The page key is "objectId:pageId": the project settings are the object's.
const objectOf = (pageKey: string): string => pageKey.slice(0, Math.max(0, pageKey.lastIndexOf(":")));

export function MoreMenu({ pageKey }: { pageKey: string }) {
  useLanguage();
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const [settings, setSettings] = useState(false);
  const page = findEditorPage(pageKey);
  const active = page?.session.project().activeId ?? null;
  return (
    <>
      <button
        type="button"
        className="qn-editor__more"
        data-editor-more
        title={translate("editor.more")}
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
            { label: translate("editor.tabs.settings"), attr: "comp-settings", disabled: !active, onClick: () => openCompDialog(page, "edit") },
            { label: translate("editor.more.new_comp"), attr: "new-comp", onClick: () => openCompDialog(page, "create") },
            { label: translate("cmd.project_settings"), attr: "project-settings", disabled: !objectOf(pageKey), onClick: () => setSettings(true) },
            "-",
            { label: translate("deliver.command"), attr: "export", disabled: !active, onClick: () => void openDeliver(page) },
            { label: translate("frame.command"), attr: "export-frame", disabled: !active, onClick: () => void exportFrame(page) },
          ]}
          onClose={() => setAt(null)}
        />
      )}
      {settings && <ProjectSettingsPanel objectId={objectOf(pageKey)} onClose={() => setSettings(false)} />}
    </>
  );
}
