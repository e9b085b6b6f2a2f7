// The storage step: the storage folder (prepared by the native side), the
// folder for new projects, the optional backup folder and a demonstration of
// the layout. One dialog or check at a time.
import { useEffect, useState } from "react";
import { flushSync } from "react-dom";
import { messageOf, storageErrorText } from "../../core/native/errors";
import { projectsApi } from "../../core/native/projects";
import { storageApi } from "../../core/native/storage";
import { t } from "../../core/texts";
import { DemoTree } from "./DemoTree";
import type { WizardState } from "./wizardModel";

type Busy = null | "storage" | "checking" | "projects" | "backup";

function PathRow({ path, empty, busy, busyText, disabled, onBrowse, attr }: {
  path: string;
  empty: string;
  busy: boolean;
  busyText?: string;
  disabled: boolean;
  onBrowse(): void;
  attr: string;
}) {
  return (
    <div className="qfw-row">
      <div className={`qfw-path${path ? "" : " qfw-path--empty"}`} data-wiz-path={attr} title={path}>
        {path || empty}
      </div>
      <button type="button" className="qfw-btn" disabled={disabled} onClick={onBrowse} data-wiz-browse={attr}>
        {busy && busyText ? busyText : t("wiz.folder.browse")}
      </button>
    </div>
  );
}

export function FolderStep({ state, patch }: { state: WizardState; patch(p: Partial<WizardState>): void }) {
  const [busy, setBusy] = useState<Busy>(null);
  const [error, setError] = useState<string | null>(null);
  const [defaultProjects, setDefaultProjects] = useState("");

  useEffect(() => {
    let live = true;
    if (state.folder === "") {
      storageApi.getStorageRoot().then(
        (root) => live && root && patch({ folder: root }),
        () => undefined,
      );
    }
    projectsApi.home().then(
      (dir) => live && dir && setDefaultProjects(dir),
      () => undefined,
    );
    return () => {
      live = false;
    };
    // Once on entering the step.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const pickStorage = async () => {
    setBusy("storage");
    try {
      const path = await storageApi.pickDirectory(t("wiz.folder.dialog"));
      if (!path) return;
      // Drawn before the check starts: a quick answer would otherwise come
      // before the label and it would never be seen.
      flushSync(() => {
        setError(null);
        setBusy("checking");
      });
      await storageApi.initStorageRoot(path);
      patch({ folder: path });
    } catch (e) {
      setError(storageErrorText(e));
    } finally {
      setBusy(null);
    }
  };
  const pickOther = async (which: "projects" | "backup") => {
    setBusy(which);
    try {
      const path = await storageApi.pickDirectory(t(which === "projects" ? "wiz.folder.projects_dialog" : "wiz.folder.backup_dialog"));
      if (path) patch(which === "projects" ? { projectsDir: path } : { backupFolder: path });
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(null);
    }
  };

  const checking = busy === "checking";
  return (
    <div data-wiz-folder-busy={busy ?? ""}>
      <PathRow
        path={state.folder}
        empty={t("wiz.folder.none")}
        busy={checking}
        busyText={t("wiz.folder.checking")}
        disabled={busy !== null}
        onBrowse={() => void pickStorage()}
        attr="storage"
      />
      {error && (
        <p className="qfw-error" role="alert" data-wiz-folder-error>
          {error}
        </p>
      )}
      <div className="qfw-info">
        <b>{t("wiz.folder.what")}</b> {t("wiz.folder.what_body")}
      </div>
      <div className="qfw-label">{t("wiz.folder.projects")}</div>
      <PathRow
        path={state.projectsDir ?? defaultProjects}
        empty={t("wiz.folder.unset")}
        busy={busy === "projects"}
        disabled={busy !== null}
        onBrowse={() => void pickOther("projects")}
        attr="projects"
      />
      <p className="qfw-note">{t("wiz.folder.projects_note")}</p>
      <label className="qfw-switch">
        <input type="checkbox" className="qn-switch" checked={state.backupOn} onChange={(e) => patch({ backupOn: e.currentTarget.checked })} data-wiz-backup />
        {t("wiz.folder.backup")}
      </label>
      <div className={state.backupOn ? "" : "qfw-dimmed"} aria-disabled={!state.backupOn}>
        <PathRow
          path={state.backupFolder}
          empty={t("wiz.folder.unset")}
          busy={busy === "backup"}
          disabled={busy !== null || !state.backupOn}
          onBrowse={() => void pickOther("backup")}
          attr="backup"
        />
      </div>
      {state.backupOn && <div className="qfw-info">{t("wiz.folder.backup_body")}</div>}
      <div className="qfw-label">{t("wiz.tree.head")}</div>
      <DemoTree />
    </div>
  );
}
