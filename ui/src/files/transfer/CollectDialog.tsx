// Collect of one task into a ready folder or a ZIP: what to take, where to,
// the weighing, and the run with its progress and summary.
import { useState } from "react";
import type { ExportProgress } from "../../core/native/exports";
import { messageOf } from "../../core/native/errors";
import { storageApi } from "../../core/native/storage";
import type { AppStore } from "../../core/store/appStore";
import { t, translate } from "../../core/texts";
import { Modal } from "../../frame";
import { parentPath } from "../pathKey";
import { collectExtras, collectPlan, collectSummary, resolveLibraryPaths, runCollect, weighCollect, type CollectScope } from "./collect";
import { cancelJob } from "./exportProgress";
import { sizeText } from "./exportWork";
import { SpaceLines } from "./SpaceLines";
import { TransferProgress } from "./TransferProgress";
import { useWeighing } from "./useWeighing";
import "./transfer.css";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

export function CollectDialog({ store, unitId, onClose }: { store: AppStore; unitId: string; onClose: () => void }) {
  const unit = store.getState().data?.units.find((u) => u.id === unitId) ?? null;
  const [scope, setScope] = useState<CollectScope>("used");
  const [versions, setVersions] = useState(false);
  const [renders, setRenders] = useState(false);
  const [mode, setMode] = useState<"folder" | "zip">("folder");
  const [parent, setParent] = useState(parentPath(text(unit?.root)));
  const [running, setRunning] = useState<{ job: string; at: number; p: ExportProgress | null } | null>(null);
  const [summary, setSummary] = useState<string | null>(null);
  const [state, setState] = useState("idle");

  const prepared = useWeighing(
    unit
      ? async () => {
          const doc = store.getState().data!;
          const plan = collectPlan(doc, unit, { scope }, await resolveLibraryPaths(doc, unit));
          const extras = await collectExtras(unit, plan, { versions, renders });
          return { plan, extras, weight: parent ? await weighCollect(plan, extras, parent) : null };
        }
      : null,
    [unit, scope, versions, renders, parent],
  );
  const weight = prepared?.weight ?? null;
  const canRun = prepared !== null && weight !== null && weight.enough && parent !== "" && running === null;

  const run = async () => {
    if (!canRun || !unit) return;
    setSummary(null);
    setState("running");
    try {
      await store.getState().flush();
      const doc = store.getState().data!;
      const r = runCollect({ doc, task: unit, plan: prepared.plan, extras: prepared.extras, mode, parent, onStep: (p) => setRunning((s) => (s ? { ...s, p } : s)) });
      setRunning({ job: r.job, at: Date.now(), p: null });
      const outcome = await r.promise;
      setSummary(outcome.cancelled && mode === "folder" ? `${collectSummary(outcome)}. ${t("c2.cancelled_folder")}` : collectSummary(outcome));
      setState(outcome.cancelled ? "cancelled" : "done");
    } catch (e) {
      setSummary(translate("c2.failed", { v0: messageOf(e) }));
      setState("error");
    } finally {
      setRunning(null);
    }
  };

  const radio = <T extends string>(name: string, value: T, current: T, set: (v: T) => void, label: string) => (
    <label className="qn-xfer__choice">
      <input type="radio" name={name} data-collect-option={value} checked={current === value} disabled={running !== null} onChange={() => set(value)} />
      <span>{label}</span>
    </label>
  );

  return (
    <Modal
      title={t("c2.title")}
      subtitle={text(unit?.name)}
      width={520}
      onClose={() => !running && onClose()}
      footer={
        running ? (
          <button type="button" className="qn-xfer__btn" onClick={() => void cancelJob(running.job)}>
            {t("xfer.cancel")}
          </button>
        ) : (
          <>
            <button type="button" className="qn-xfer__btn" onClick={onClose}>
              {t("xfer.close")}
            </button>
            <button type="button" className="qn-xfer__btn qn-xfer__btn--main" data-collect-run disabled={!canRun} onClick={() => void run()}>
              {t("c2.run")}
            </button>
          </>
        )
      }
    >
      <div className="qn-xfer" data-collect-dialog data-collect-state={state}>
        {radio("c2-scope", "used", scope, setScope, t("c2.scope.used"))}
        {radio("c2-scope", "all", scope, setScope, t("c2.scope.all"))}
        <label className="qn-xfer__choice">
          <input type="checkbox" checked={versions} disabled={running !== null} onChange={(e) => setVersions(e.target.checked)} />
          <span>{t("c2.versions")}</span>
        </label>
        <label className="qn-xfer__choice">
          <input type="checkbox" checked={renders} disabled={running !== null} onChange={(e) => setRenders(e.target.checked)} />
          <span>{t("c2.renders")}</span>
        </label>
        <div className="qn-xfer__row">
          {radio("c2-mode", "folder", mode, setMode, t("c2.mode.folder"))}
          {radio("c2-mode", "zip", mode, setMode, t("c2.mode.zip"))}
        </div>
        <div className="qn-xfer__row">
          <span>{t("c2.parent")}:</span>
          <span className="qn-xfer__path" data-collect-parent>
            {parent || t("xfer.not_chosen")}
          </span>
          <button type="button" className="qn-xfer__btn" disabled={running !== null} onClick={() => void storageApi.pickDirectory(t("c2.parent")).then((p) => p && setParent(p))}>
            {t("xfer.choose")}
          </button>
        </div>
        {weight && (
          <div data-collect-weight={weight.files}>
            <div className="qn-xfer__hint">{translate("c2.weight", { v0: weight.files, v1: sizeText(weight.bytes), v2: weight.links })}</div>
            <SpaceLines free={weight.free} enough={weight.enough} missing={weight.missing} missingKey="c2.missing" />
          </div>
        )}
        {running && <TransferProgress progress={running.p} startedAt={running.at} />}
        {summary && <div data-collect-summary>{summary}</div>}
      </div>
    </Modal>
  );
}
