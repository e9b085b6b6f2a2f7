// The settings of a document about to be created: its name, for a unique
// project its folder (required), and for the notes, canvas and edit areas
// the media library mode.
import { useState } from "react";
import type { Area } from "../../core/model/types";
import { storageApi } from "../../core/native/storage";
import { platformIsMac, t } from "../../core/texts";
import { lastPart, type ImportMode } from "../../files";
import { Modal } from "../notices";
import type { DocSettings } from "./createAreaDocument";
import "./opening.css";

export interface ProjectSettingsDialogProps {
  area: Area;
  word: string;
  folderRequired: boolean;
  defaultName: string;
  onCreate: (settings: DocSettings) => void;
  onClose: () => void;
}

// The folders the native side makes in a work folder: disk names, the same in every language.
const STANDARD_FOLDERS = ["Звук", "Исходники", "Рендер", "Сохранения"];
const MEDIA_AREAS = new Set<Area>(["notes", "canvas", "edit"]);

export function ProjectSettingsDialog({ area, word, folderRequired, defaultName, onCreate, onClose }: ProjectSettingsDialogProps) {
  const [name, setName] = useState("");
  const [folder, setFolder] = useState<string | null>(null);
  const [mode, setMode] = useState<ImportMode>("originals");
  const missing = folderRequired && !folder;
  const create = () => {
    if (missing) return;
    onCreate({ name: name.trim() || defaultName || word, folder, ...(MEDIA_AREAS.has(area) ? { mediaMode: mode } : {}) });
  };
  const choose = async () => {
    const picked = await storageApi.pickDirectory(t("proj.folder_on_disk")).catch(() => null);
    if (!picked) return;
    setFolder(picked);
    if (name.trim() === "") setName(lastPart(picked));
  };
  return (
    <Modal
      title={t("proj.settings")}
      width={470}
      onClose={onClose}
      onEnter={create}
      footer={
        <>
          {missing && <span className="qn-ps__need">{t("proj.pick_folder_first")}</span>}
          <span className="qn-np__spacer" />
          <button type="button" className="qn-ps__btn" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" className="qn-ps__btn qn-ps__btn--main" data-ps-create disabled={missing} onClick={create}>
            {t("common.create")}
          </button>
        </>
      }
    >
      <div className="qn-ps" data-doc-settings={folderRequired ? "folder" : ""}>
        <section>
          <h3>{t("view.project")}</h3>
          <label className="qn-ps__field">
            <span>{t("common.name")}</span>
            <input autoFocus data-ps-name value={name} placeholder={defaultName || word} onChange={(e) => setName(e.target.value)} />
          </label>
        </section>
        {folderRequired && (
          <section>
            <h3>{t("proj.folder_on_disk")}</h3>
            <div className="qn-ps__row">
              <code className="qn-ps__dir" data-ps-folder>{folder ?? t("common.not_chosen_f")}</code>
              <button type="button" className="qn-ps__btn" data-ps-choose onClick={() => void choose()}>
                {t("common.choose")}
              </button>
            </div>
            <p className="qn-ps__note">
              {t("proj.will_create_folders")}
              {STANDARD_FOLDERS.join(", ")}
              {t("proj.existing_untouched")}
            </p>
          </section>
        )}
        {MEDIA_AREAS.has(area) && (
          <section>
            <h3>{t("media.library")}</h3>
            {(["originals", "links"] as const).map((m) => (
              <label key={m} className={`qn-ps__mode${mode === m ? " on" : ""}`}>
                <input type="radio" name="qn-ps-mode" checked={mode === m} onChange={() => setMode(m)} />
                <span>
                  <b>{t(m === "originals" ? "pset.mode.originals" : "pset.mode.links")}</b>
                  <small>{t(m === "originals" ? "proj.originals.sub" : "proj.links.sub")}</small>
                </span>
              </label>
            ))}
            <p className="qn-ps__note">
              {t("proj.already_in_lib")} {t(platformIsMac() ? "proj.link_only_picked_mac" : "proj.link_only_picked")}
            </p>
          </section>
        )}
      </div>
    </Modal>
  );
}
