// The export half of the transfer panel: level, collect, folder, the
// weighing, and the run with its progress and outcome.
import { useState } from "react";
import type { ExportProgress } from "../../core/native/exports";
import { messageOf } from "../../core/native/errors";
import { storageApi } from "../../core/native/storage";
import type { AppStore } from "../../core/store/appStore";
import { t, translate } from "../../core/texts";
import { cancelJob } from "./exportProgress";
import { copySummary, runExport, sizeText, weighExport, type ExportLevel, type ExportOutcome } from "./exportWork";
import { SpaceLines } from "./SpaceLines";
import { TransferProgress } from "./TransferProgress";
import { useWeighing } from "./useWeighing";

interface Running {
  job: string;
  startedAt: number;
  progress: ExportProgress | null;
}

export function ExportSection({ store, app }: { store: AppStore; app: string }) {
  const [level, setLevel] = useState<ExportLevel>("saves");
  const [collect, setCollect] = useState(false);
  const [root, setRoot] = useState<string | null>(null);
  const [running, setRunning] = useState<Running | null>(null);
  const [result, setResult] = useState<ExportOutcome | null>(null);
  const [error, setError] = useState<string | null>(null);
  const doc = store.getState().data;
  const weight = useWeighing(root && doc ? () => weighExport(doc, { level, collect, root }) : null, [root, level, collect, doc]);

  const start = async () => {
    if (!root || !weight?.enough || running) return;
    setResult(null);
    setError(null);
    try {
      await store.getState().flush();
      const current = store.getState().data;
      if (!current) return;
      const run = runExport(current, { level, collect, root, app, onStep: (p) => setRunning((r) => (r ? { ...r, progress: p } : r)) });
      setRunning({ job: run.job, startedAt: Date.now(), progress: null });
      setResult(await run.promise);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setRunning(null);
    }
  };

  return (
    <div className="qn-xfer__section" data-xfer-export data-xfer-state={running ? "running" : result ? (result.cancelled ? "cancelled" : "done") : error ? "error" : "idle"}>
      <div className="qn-xfer__head">{t("xfer.export")}</div>
      {(["manage", "saves"] as const).map((l) => (
        <label key={l} className="qn-xfer__choice">
          <input type="radio" name="xfer-level" data-xfer-level={l} checked={level === l} disabled={running !== null} onChange={() => setLevel(l)} />
          <span>
            {t(`xfer.level.${l}`)}
            <div className="qn-xfer__hint">{t(`xfer.level.${l}.hint`)}</div>
          </span>
        </label>
      ))}
      <label className="qn-xfer__choice" style={{ marginLeft: 22 }}>
        <input type="checkbox" data-xfer-collect checked={collect} disabled={level !== "saves" || running !== null} onChange={(e) => setCollect(e.target.checked)} />
        <span>
          {t("xfer.collect")}
          <div className="qn-xfer__hint">{t("xfer.collect.hint")}</div>
        </span>
      </label>
      <div className="qn-xfer__row">
        <span>{t("xfer.folder")}:</span>
        <span className="qn-xfer__path" data-xfer-root>
          {root ?? t("xfer.not_chosen")}
        </span>
        <button type="button" className="qn-xfer__btn" data-xfer-choose disabled={running !== null} onClick={() => void storageApi.pickDirectory(t("xfer.folder")).then((p) => p && setRoot(p))}>
          {t("xfer.choose")}
        </button>
      </div>
      {weight && (
        <div data-xfer-weight={weight.bytes}>
          <div className="qn-xfer__hint">{translate("xfer.tasks", { v0: weight.tasks, v1: weight.withFolder })}</div>
          {level === "saves" && <div className="qn-xfer__hint">{translate("xfer.files", { v0: weight.files, v1: sizeText(weight.bytes) })}</div>}
          <SpaceLines free={weight.free} enough={weight.enough} missing={weight.missing} missingKey="xfer.missing" />
        </div>
      )}
      {running && <TransferProgress progress={running.progress} startedAt={running.startedAt} />}
      {result && (
        <div data-xfer-result>
          <div>{copySummary(result)}</div>
          {result.cancelled && <div className="qn-xfer__warn">{t("xfer.cancelled_note")}</div>}
        </div>
      )}
      {error && <div className="qn-xfer__bad">{error}</div>}
      <div className="qn-xfer__row" style={{ justifyContent: "flex-end" }}>
        {running ? (
          <button type="button" className="qn-xfer__btn" data-xfer-cancel onClick={() => void cancelJob(running.job)}>
            {t("xfer.cancel")}
          </button>
        ) : (
          <button type="button" className="qn-xfer__btn qn-xfer__btn--main" data-xfer-start disabled={!root || !weight || !weight.enough} onClick={() => void start()}>
            {t("xfer.start")}
          </button>
        )}
      </div>
    </div>
  );
}
