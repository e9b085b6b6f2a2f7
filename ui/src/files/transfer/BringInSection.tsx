// The bring-in half of the transfer panel: pick an export folder or ZIP,
// see what it holds, merge the management, place the task folders.
import { useState } from "react";
import type { KestrixDocument } from "../../core/model/types";
import type { ExportProgress } from "../../core/native/exports";
import { messageOf } from "../../core/native/errors";
import { fileDialogApi } from "../../core/native/projects";
import { storageApi } from "../../core/native/storage";
import type { AppStore } from "../../core/store/appStore";
import { t, translate } from "../../core/texts";
import { toast } from "../../frame";
import { inspectExport, inspectExportZip, joinPlacedTasks, mergeManage, mergeToast, placeExportFolders, placeSummary, type ExportInspection } from "./bringIn";
import { TransferProgress } from "./TransferProgress";

const KIND_TEXT = { partial: "xfer.kind.partial", none: "xfer.kind.none", manage: "xfer.kind.manage", saves: "xfer.kind.saves", collect: "xfer.kind.collect" } as const;

export function BringInSection({ store, storageRoot, onImportData }: { store: AppStore; storageRoot: string; onImportData?: (doc: KestrixDocument) => void }) {
  const replace = onImportData ?? ((doc: KestrixDocument) => store.getState().persist(doc));
  const [inspection, setInspection] = useState<ExportInspection | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [progress, setProgress] = useState<{ at: number; p: ExportProgress | null } | null>(null);

  const act = async (work: () => Promise<string | null>) => {
    setBusy(true);
    setMessage(null);
    try {
      const said = await work();
      if (said) setMessage(said);
    } catch (e) {
      setMessage(messageOf(e));
    } finally {
      setBusy(false);
      setProgress(null);
    }
  };

  const pickDir = () =>
    act(async () => {
      const dir = await storageApi.pickDirectory(t("xfer.import_pick"));
      if (dir) setInspection(await inspectExport(dir));
      return null;
    });
  const pickZip = () =>
    act(async () => {
      const path = await fileDialogApi.pickOpenFile([{ name: "ZIP", extensions: ["zip"] }], t("xfer.import_pick"));
      if (path) setInspection(await inspectExportZip(path));
      return null;
    });
  const merge = () =>
    act(async () => {
      const doc = store.getState().data;
      if (!doc || !inspection?.hub) return null;
      const merged = mergeManage(doc, inspection.hub);
      replace(merged.doc);
      toast(mergeToast(merged.newTasks));
      return mergeToast(merged.newTasks);
    });
  const place = (other: boolean) =>
    act(async () => {
      if (!inspection) return null;
      const target = other ? await storageApi.pickDirectory(t("xfer.place_pick")) : storageRoot;
      if (!target) return null;
      setProgress({ at: Date.now(), p: null });
      const outcome = await placeExportFolders(inspection.dir, inspection, target, (p) => setProgress((s) => (s ? { ...s, p } : s)));
      const doc = store.getState().data;
      if (!doc) return null;
      const base = inspection.hub ? mergeManage(doc, inspection.hub).doc : doc;
      const joined = await joinPlacedTasks(base, inspection.hub ?? {}, outcome.placed);
      replace(joined.doc);
      return placeSummary(joined.joined, outcome);
    });

  const k = inspection?.kind;
  return (
    <div className="qn-xfer__section" data-xfer-import data-xfer-kind={k ?? ""} data-xfer-busy={busy ? "" : undefined}>
      <div className="qn-xfer__head">{t("xfer.import")}</div>
      <div className="qn-xfer__row">
        <button type="button" className="qn-xfer__btn" data-xfer-pick-dir disabled={busy} onClick={() => void pickDir()}>
          {t("xfer.import_dir")}
        </button>
        <button type="button" className="qn-xfer__btn" disabled={busy} onClick={() => void pickZip()}>
          {t("xfer.import_zip")}
        </button>
      </div>
      {inspection && (
        <div>
          <div className="qn-xfer__path">{inspection.dir}</div>
          <div className={k === "partial" || k === "none" ? "qn-xfer__bad" : undefined}>{t(KIND_TEXT[inspection.kind])}</div>
          {k === "partial" && <div className="qn-xfer__hint">{t("xfer.kind.partial.note")}</div>}
          {k !== "partial" && k !== "none" && <div className="qn-xfer__hint">{translate("xfer.inspected", { v0: inspection.projects.length, v1: inspection.files })}</div>}
        </div>
      )}
      {progress && <TransferProgress progress={progress.p} startedAt={progress.at} />}
      {message && <div data-xfer-message>{message}</div>}
      {inspection && k !== "partial" && k !== "none" && (
        <div className="qn-xfer__row" style={{ justifyContent: "flex-end" }}>
          <button type="button" className="qn-xfer__btn" data-xfer-merge disabled={busy} onClick={() => void merge()}>
            {t("xfer.merge")}
          </button>
          {(k === "saves" || k === "collect") && (
            <>
              <button type="button" className="qn-xfer__btn qn-xfer__btn--main" data-xfer-place disabled={busy} onClick={() => void place(false)}>
                {t("xfer.place_root")}
              </button>
              <button type="button" className="qn-xfer__btn" disabled={busy} onClick={() => void place(true)}>
                {t("xfer.place_other")}
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}
