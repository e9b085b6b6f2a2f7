// The record button of the top bar: "Записать разбор", and while recording
// the stop button with the elapsed time and the pause; the inline question
// when the version already has a recording.
import { useEffect, useState, useSyncExternalStore } from "react";
import { t, translate } from "../../core/texts";
import { mss, type Walkthrough } from "./walkthrough";

const ELAPSED_MS = 250;

export function useWalkState(w: Walkthrough) {
  return useSyncExternalStore(w.subscribe, w.state, w.state);
}

function Elapsed({ w }: { w: Walkthrough }) {
  const [, tick] = useState(0);
  useEffect(() => {
    const id = setInterval(() => tick((n) => n + 1), ELAPSED_MS);
    return () => clearInterval(id);
  }, []);
  const at = w.time() ?? 0;
  return <span data-rec-elapsed={at.toFixed(2)}>{translate("rec.stop", { v0: mss(at) })}</span>;
}

export function RecordControls({ w }: { w: Walkthrough }) {
  const s = useWalkState(w);
  if (s.phase === "recording" || s.phase === "saving") {
    return (
      <span className="qn-rec__controls" data-rec-phase={s.phase} data-rec-paused={s.paused ? "" : undefined}>
        <button type="button" className="qn-rv__btn qn-rec__stop" title={t("rec.stop_tip")} data-fb-record-stop="" disabled={s.phase === "saving"} onClick={() => void w.stop()}>
          <Elapsed w={w} />
        </button>
        <button type="button" className="qn-rv__btn" title={t(s.paused ? "rec.resume_tip" : "rec.pause_tip")} data-fb-record-pause="" disabled={s.phase === "saving"} onClick={() => w.togglePause()}>
          {t(s.paused ? "rec.resume" : "rec.pause")}
        </button>
      </span>
    );
  }
  return (
    <span className="qn-rec__controls" data-rec-phase={s.phase}>
      <button type="button" className="qn-rv__btn" title={t("rec.start_tip")} data-fb-record="" disabled={s.phase !== "idle"} onClick={() => w.start()}>
        {t("rec.start")}
      </button>
      {s.phase === "asking" && (
        <span className="qn-rec__ask" data-rec-ask="">
          {t("rec.exists_a")}
          {translate("rec.exists_dur", { v0: mss(s.askDur) })}
          {t("rec.exists_b")}
          <button type="button" className="qn-rv__btn qn-rv__btn--accent" title={t("rec.continue_tip")} data-fb-record="continue" autoFocus onClick={() => void w.choose("continue")}>
            {t("rec.continue")}
          </button>
          <button type="button" className="qn-rv__btn" data-rec-again="" onClick={() => void w.choose("again")}>
            {t("rec.again")}
          </button>
          <button type="button" className="qn-rv__btn" onClick={() => void w.choose("cancel")}>
            {t("rec.cancel")}
          </button>
        </span>
      )}
    </span>
  );
}
