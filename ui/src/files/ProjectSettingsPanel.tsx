// The settings of an existing work: how it takes files in, its folder's
// size, its missing files, and changing, renaming or moving its folder.
import { useEffect, useMemo, useState } from "react";
import { isRec, type KestrixDocument, type Rec } from "../core/model/types";
import { messageOf } from "../core/native/errors";
import { exportsApi } from "../core/native/exports";
import { openerApi } from "../core/native/opener";
import { storageApi } from "../core/native/storage";
import { appStore } from "../core/store";
import { useSlice } from "../core/store/observable";
import { t, translate } from "../core/texts";
import { applyHeal, healMedia } from "../core/units/mediaHeal";
import { confirmDialog, Modal, toast } from "../frame";
import { locateMedia } from "./locateMedia";
import { moveUnitFolder, rebase, rewriteUnitRoot } from "./moveUnitFolder";
import { lastPart } from "./pathKey";
import { useMissingMedia } from "./useMissingMedia";
import { importMode, insideRoot, normalizeLinkGb, objectKind, withImportMode } from "./workObject";
import "./ProjectSettingsPanel.css";

export interface ProjectSettingsPanelProps {
  /** The id of the work: a task work unit, or a task or note. */
  objectId: string;
  onClose: () => void;
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");

function findWork(doc: KestrixDocument | null, id: string): Rec | null {
  if (!doc) return null;
  return doc.units.find((u) => u.id === id) ?? doc.tasks.find((x) => x.id === id) ?? doc.notes.find((x) => x.id === id) ?? null;
}

/** The media rows of the work's project. */
export function projectRows(doc: KestrixDocument, obj: Rec): Rec[] {
  const id = text(obj.id);
  const unit = objectKind(doc, obj) === "unit";
  const project = unit ? id : text(obj.projectId);
  return doc.media.filter((r): r is Rec => isRec(r) && (r.projectId === project || (unit && r.homeId === id)) && project !== "");
}

/** A task or note with a folder of its own points at a new one: its path and its project's media under the old one follow. */
export function withOwnFolder(doc: KestrixDocument, obj: Rec, folder: string): KestrixDocument {
  const id = text(obj.id);
  const old = text(obj.originalPath);
  const set = (list: Rec[]) => list.map((x) => (x.id === id ? { ...x, originalPath: folder } : x));
  const rows = new Set(projectRows(doc, obj).map((r) => r.id));
  const media = doc.media.map((r) => {
    if (!rows.has(r.id)) return r;
    const moved = rebase(text(r.extPath), old, folder);
    return moved === null ? r : { ...r, extPath: moved };
  });
  return { ...doc, tasks: set(doc.tasks), notes: set(doc.notes), media };
}

const GIB = 1_073_741_824;

export function ProjectSettingsPanel({ objectId, onClose }: ProjectSettingsPanelProps) {
  const doc = useSlice(appStore, (s) => s.data);
  const obj = findWork(doc, objectId);
  const kind = doc && obj ? objectKind(doc, obj) : null;
  const folder = doc && obj ? insideRoot(doc, obj) : "";
  const rows = useMemo(() => (doc && obj ? projectRows(doc, obj) : []), [doc?.media, obj]);
  const missing = useMissingMedia(rows);
  const [weight, setWeight] = useState<string | null>(null);
  const [linkGb, setLinkGb] = useState(obj && typeof obj.linkGb === "number" ? String(obj.linkGb) : "");
  const [renaming, setRenaming] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    setWeight(null);
    if (folder === "") return;
    let live = true;
    void exportsApi.exportWeigh([folder]).then(
      (w) =>
        live &&
        setWeight(translate("pset.size", { v0: w.files, v1: (w.bytes / GIB).toFixed(1), v2: rows.length })),
      () => live && setWeight(null),
    );
    return () => {
      live = false;
    };
  }, [folder, rows.length]);

  if (!doc || !obj) return null;
  const mode = importMode(doc, obj);
  const persist = (next: KestrixDocument) => appStore.getState().persist(next);
  const current = () => appStore.getState().data;
  const failed = (why: string) => toast(translate("pset.move_failed", { v0: why }));

  const setThreshold = (value: string) => {
    setLinkGb(value);
    const d = current();
    if (!d || kind !== "unit") return;
    const gb = value.trim() === "" ? null : normalizeLinkGb(value);
    persist({ ...d, units: d.units.map((u) => (u.id === objectId ? { ...u, linkGb: gb } : u)) });
  };

  const changeFolder = async () => {
    if (!(await confirmDialog({ title: t("pset.change_q"), confirmLabel: t("pset.change"), tone: "accent" }))) return;
    const picked = await storageApi.pickDirectory(t("pset.change_q")).catch(() => null);
    const d = current();
    if (!picked || !d) return;
    const old = folder;
    let next = kind === "unit" ? rewriteUnitRoot(d, objectId, old, picked) : withOwnFolder(d, obj, picked);
    const work = findWork(next, objectId)!;
    const healed = await healMedia(next.media, [], picked, kind === "unit" ? objectId : text(work.projectId) || null).catch(() => null);
    if (healed && healed.healed.length > 0) next = { ...next, media: applyHeal(next.media, healed.patch) };
    persist(next);
    toast(translate("pset.folder_now", { v0: picked }));
  };

  const move = async (to: { parent?: string; name?: string }, renameFile: boolean) => {
    setBusy(true);
    const state = appStore.getState();
    const answer = await moveUnitFolder(objectId, to, {
      getDoc: () => appStore.getState().data,
      flush: () => state.flush(),
      persist: (d) => appStore.getState().persist(d),
      renameFile,
    });
    setBusy(false);
    if (!answer.ok) failed(answer.why);
    else toast(translate("pset.folder_now", { v0: answer.root }));
  };

  const moveTo = async () => {
    const parent = await storageApi.pickDirectory(t("pset.move")).catch(() => null);
    if (parent) await move({ parent }, false);
  };

  return (
    <Modal title={t("pset.title")} subtitle={text(obj.name) || text(obj.title)} width={560} onClose={onClose}>
      <div className="qn-pset" data-project-settings={objectId}>
        <section>
          <h3>{t("pset.import")}</h3>
          <div className="qn-pset__seg" role="radiogroup">
            {(["originals", "links"] as const).map((m) => (
              <button
                key={m}
                type="button"
                role="radio"
                aria-checked={mode === m}
                className={mode === m ? "on" : ""}
                data-pset-mode={m}
                onClick={() => {
                  const d = current();
                  if (d) persist(withImportMode(d, findWork(d, objectId) ?? obj, m));
                }}
              >
                {t(m === "originals" ? "pset.mode.originals" : "pset.mode.links")}
              </button>
            ))}
          </div>
          <p className="qn-pset__note">{t("pset.mode_note")}</p>
          {kind === "unit" && (
            <label className="qn-pset__line">
              <span>{t("pset.threshold")}</span>
              <input data-pset-threshold inputMode="decimal" value={linkGb} placeholder={String(normalizeLinkGb(doc.settings.importLinkGb))} onChange={(e) => setThreshold(e.target.value)} />
            </label>
          )}
        </section>
        <section>
          <h3>{t("pset.folder")}</h3>
          {kind === "tree" ? (
            <p className="qn-pset__note" data-pset-tree>{t("pset.tree_folder")}</p>
          ) : (
            <>
              <code className="qn-pset__path" data-pset-folder>{folder || t("np.not_chosen")}</code>
              <div className="qn-pset__size" data-pset-size={weight ?? undefined}>
                {folder === "" ? null : weight ?? t("pset.counting")}
              </div>
              {renaming !== null ? (
                <div className="qn-pset__actions">
                  <input data-pset-rename autoFocus value={renaming} onChange={(e) => setRenaming(e.target.value)} onKeyDown={(e) => e.key === "Enter" && renaming.trim() !== "" && (setRenaming(null), void move({ name: renaming.trim() }, true))} />
                  <button type="button" disabled={renaming.trim() === ""} onClick={() => (setRenaming(null), void move({ name: renaming.trim() }, true))}>
                    {t("pset.rename_do")}
                  </button>
                  <button type="button" onClick={() => setRenaming(null)}>{t("common.cancel")}</button>
                </div>
              ) : (
                <div className="qn-pset__actions">
                  <button type="button" disabled={folder === ""} onClick={() => void openerApi.openPath(folder).catch((e) => toast(messageOf(e)))}>
                    {t("fx.reveal")}
                  </button>
                  <button type="button" data-pset-change disabled={busy} onClick={() => void changeFolder()}>
                    {t("pset.change")}
                  </button>
                  {kind === "unit" && (
                    <>
                      <button type="button" data-pset-rename-open disabled={busy} onClick={() => setRenaming(lastPart(folder))}>
                        {t("pset.rename")}
                      </button>
                      <button type="button" data-pset-move disabled={busy} onClick={() => void moveTo()}>
                        {t("pset.move")}
                      </button>
                    </>
                  )}
                </div>
              )}
            </>
          )}
        </section>
        <section>
          <h3>{t("pset.missing")}</h3>
          {missing.size === 0 ? (
            <p className="qn-pset__note" data-pset-all-here>{t("pset.all_here")}</p>
          ) : (
            <ul className="qn-pset__missing">
              {rows
                .filter((r) => missing.has(text(r.id)))
                .map((r) => (
                  <li key={text(r.id)} data-pset-missing={text(r.id)}>
                    <span title={text(r.extPath)}>{text(r.name) || lastPart(text(r.extPath))}</span>
                    <button type="button" data-pset-locate={text(r.id)} onClick={() => void locateMedia(r, rows)}>
                      {t("pset.locate")}
                    </button>
                  </li>
                ))}
            </ul>
          )}
        </section>
      </div>
    </Modal>
  );
}
