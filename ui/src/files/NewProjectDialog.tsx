// The dialog that makes a new task work unit in a folder of its own. The
// preview shows the folder the native side will really take: its free name
// is asked 150 ms after the name or the folder last changed. A creation that
// fails keeps the dialog open with what was typed and says why.
import { useEffect, useState } from "react";
import type { Rec, Settings } from "../core/model/types";
import { projectsApi, type ProjectArea } from "../core/native/projects";
import { storageApi } from "../core/native/storage";
import { t } from "../core/texts";
import { UNIT_AREAS } from "../core/units/unitRule";
import { Modal } from "../frame";
import { cleanFileName } from "./cleanFileName";
import { cleanedName, type UnitHomeArgs } from "./createUnitHome";
import { joinPath } from "./pathKey";
import { normalizeLinkGb } from "./workObject";
import "./NewProjectDialog.css";

export interface NewProjectDialogProps {
  projects: readonly Rec[];
  /** The managed projects are offered to bind to. */
  manage: boolean;
  settings: Settings;
  bindTo: string | null;
  /** Answers null once the project is made, else the text of what went wrong. */
  onCreate: (args: UnitHomeArgs) => Promise<string | null>;
  onOpenFile: () => void;
  onClose: () => void;
}

export const FREE_NAME_DELAY_MS = 150;
const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The preview path: folder, free folder name (the cleaned name until it is known) and the work file's name. */
export function previewPath(dir: string, free: string | null, name: string): string {
  const stem = cleanFileName(cleanedName(name));
  return joinPath(joinPath(dir, free ?? stem), `${stem}.qnd`);
}

export function NewProjectDialog({ projects, manage, settings, bindTo, onCreate, onOpenFile, onClose }: NewProjectDialogProps) {
  const [name, setName] = useState("");
  const [dir, setDir] = useState(text(settings.newProjectDir));
  const [keep, setKeep] = useState(settings.importKeep === true);
  const [linkGb, setLinkGb] = useState(String(normalizeLinkGb(settings.importLinkGb)));
  const [projectId, setProjectId] = useState<string>(bindTo ?? "");
  const [free, setFree] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (dir !== "") return;
    let live = true;
    void projectsApi.home().then(
      (home) => live && setDir((d) => (d === "" ? home : d)),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const clean = cleanedName(name);
  useEffect(() => {
    setFree(null);
    if (dir === "") return;
    let live = true;
    const timer = window.setTimeout(() => {
      projectsApi.freeName(dir, clean).then(
        (n) => live && setFree(n),
        () => live && setFree(null),
      );
    }, FREE_NAME_DELAY_MS);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [dir, clean]);

  const ready = name.trim() !== "" && dir !== "" && !busy;
  const create = async () => {
    if (!ready) return;
    setBusy(true);
    setError(null);
    const failed = await onCreate({
      name: name.trim(),
      dir,
      folder: clean,
      areas: [...UNIT_AREAS] as ProjectArea[],
      mediaMode: "originals",
      importKeep: keep,
      linkGb: normalizeLinkGb(Number(linkGb.replace(",", "."))),
      projectId: manage && projectId !== "" ? projectId : null,
    }).catch((e: unknown) => (e instanceof Error ? e.message : String(e)));
    setBusy(false);
    if (failed !== null) setError(failed);
  };
  const choose = async () => {
    const picked = await storageApi.pickDirectory(t("np.pick_title")).catch(() => null);
    if (picked) setDir(picked);
  };

  return (
    <Modal
      title={t("np.title")}
      subtitle={t("np.subtitle")}
      width={520}
      onClose={onClose}
      onEnter={() => void create()}
      attrs={{ "data-new-project": busy ? "busy" : "" }}
      footer={
        <>
          <button type="button" className="qn-np__ghost" data-np-open-file onClick={onOpenFile}>
            {t("np.open_file")}
          </button>
          <span className="qn-np__spacer" />
          <button type="button" className="qn-np__btn" onClick={onClose}>
            {t("np.cancel")}
          </button>
          <button type="button" className="qn-np__btn qn-np__btn--main" data-np-create disabled={!ready} onClick={() => void create()}>
            {t("np.create")}
          </button>
        </>
      }
    >
      <div className="qn-np">
        <label className="qn-np__field">
          <span>{t("np.name")}</span>
          <input data-np-name autoFocus value={name} placeholder={t("np.name_ph")} onChange={(e) => setName(e.target.value)} />
        </label>
        <div className="qn-np__field">
          <span>{t("np.folder")}</span>
          <div className="qn-np__row">
            <span className="qn-np__dir" data-np-dir title={dir}>
              {dir || t("np.not_chosen")}
            </span>
            <button type="button" className="qn-np__btn" data-np-choose onClick={() => void choose()}>
              {t("np.choose")}
            </button>
          </div>
        </div>
        {dir !== "" && (
          <div className="qn-np__preview">
            <span>{t("np.preview")}</span>
            <code data-np-preview={free ?? undefined}>{previewPath(dir, free, name)}</code>
          </div>
        )}
        {error && (
          <p className="qn-np__error" role="alert" data-np-error>
            {error}
          </p>
        )}
        <div className="qn-np__field">
          <span>{t("np.import")}</span>
          <div className="qn-np__seg" role="radiogroup">
            <button type="button" role="radio" aria-checked={!keep} className={keep ? "" : "on"} onClick={() => setKeep(false)}>
              {t("np.import.copy")}
            </button>
            <button type="button" role="radio" aria-checked={keep} className={keep ? "on" : ""} onClick={() => setKeep(true)}>
              {t("np.import.keep")}
            </button>
          </div>
        </div>
        <label className="qn-np__field qn-np__field--inline">
          <span>{t("np.link_gb")}</span>
          <input className="qn-np__num" inputMode="decimal" value={linkGb} onChange={(e) => setLinkGb(e.target.value)} />
        </label>
        {manage && (
          <label className="qn-np__field">
            <span>{t("np.project")}</span>
            <select value={projectId} onChange={(e) => setProjectId(e.target.value)}>
              <option value="">{t("np.no_project")}</option>
              {projects.map((p) => (
                <option key={String(p.id)} value={String(p.id)}>
                  {text(p.name) || text(p.title)}
                </option>
              ))}
            </select>
          </label>
        )}
      </div>
    </Modal>
  );
}
