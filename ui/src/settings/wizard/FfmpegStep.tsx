// The encoder step: whether FFmpeg is there, its download in the background
// through the download registry, and the manual route.
import { useEffect, useState } from "react";
import { downloadOf, downloadSize, installFfmpeg, isDownloading, onDownloads } from "../../core/downloads";
import { ffmpegApi, ffmpegStatus, setFfmpegPath, type FfmpegOffer } from "../../core/native/media";
import { openerApi } from "../../core/native/opener";
import { fileDialogApi } from "../../core/native/projects";
import { t } from "../../core/texts";
import { sendNotification } from "../../frame";
import { shortVersion } from "../pages/encoderModel";
import type { WizardState } from "./wizardModel";

const FFMPEG_SITE = "https://ffmpeg.org/download.html";

const ICONS: Readonly<Record<string, string>> = { asking: "…", found: "✓", downloaded: "✓", manual: "✓", downloading: "↓", failed: "✕", missing: "○" };

function useFfmpegDownload() {
  const [entry, setEntry] = useState(() => downloadOf("ffmpeg"));
  useEffect(() => onDownloads(() => setEntry(downloadOf("ffmpeg"))), []);
  return entry;
}

export function FfmpegStep({ state, patch, notify }: { state: WizardState; patch(p: Partial<WizardState>): void; notify: boolean }) {
  const [version, setVersion] = useState<string | null>(null);
  const [offer, setOffer] = useState<FfmpegOffer | null>(null);
  const [manual, setManual] = useState(false);
  const [picking, setPicking] = useState(false);
  const entry = useFfmpegDownload();
  const running = isDownloading("ffmpeg") && entry !== null && !entry.finished;

  useEffect(() => {
    let live = true;
    void ffmpegStatus().then((s) => {
      if (!live) return;
      setVersion(s.available ? shortVersion(s.version) : null);
      if (running) patch({ ffmpeg: "downloading" });
      else if (s.available) patch({ ffmpeg: state.ffmpeg === "downloaded" || state.ffmpeg === "manual" ? state.ffmpeg : "found" });
      else patch({ ffmpeg: "missing" });
    });
    ffmpegApi.offer().then(
      (o) => {
        if (!live) return;
        setOffer(o);
        if (!o.can_download) setManual(true);
      },
      () => live && setManual(true),
    );
    return () => {
      live = false;
    };
    // Once on entering the step.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const download = () => {
    patch({ ffmpeg: "downloading" });
    void installFfmpeg(notify ? sendNotification : null).then(async (ok) => {
      const s = await ffmpegStatus();
      setVersion(s.available ? shortVersion(s.version) : null);
      patch({ ffmpeg: ok ? "downloaded" : "missing" });
    });
  };
  const pick = async () => {
    setPicking(true);
    try {
      const chosen = await fileDialogApi.pickOpenFile([], t("ff.pick_title"));
      if (!chosen) return;
      const s = await setFfmpegPath(chosen);
      setVersion(s.available ? shortVersion(s.version) : null);
      patch({ ffmpegPath: chosen, ffmpeg: s.available ? "manual" : "missing" });
    } catch {
      patch({ ffmpeg: "missing" });
    } finally {
      setPicking(false);
    }
  };

  const failed = state.ffmpeg === "missing" && entry?.finished === true && entry.error !== null;
  const shown = state.ffmpeg === null ? "asking" : running || state.ffmpeg === "downloading" ? "downloading" : failed ? "failed" : state.ffmpeg;
  const pct = entry?.ratio != null && entry.ratio > 0 ? Math.round(entry.ratio * 100) : null;
  const stateText =
    shown === "asking"
      ? t("wiz.ff.checking")
      : shown === "downloading"
        ? pct === null ? t("wiz.ff.downloading") : t("wiz.ff.downloading_pct", { v0: pct })
        : shown === "failed"
          ? t("wiz.ff.failed")
          : shown === "missing"
            ? t("wiz.ff.missing")
            : version ? `${t("wiz.ff.found")} · ${version}` : t("wiz.ff.found");
  const available = state.ffmpeg === "found" || state.ffmpeg === "downloaded" || state.ffmpeg === "manual";
  const missing = state.ffmpeg === "missing" || shown === "downloading";
  const canDownload = offer?.can_download === true;

  return (
    <div>
      <div className="qfw-status" data-wiz-ff={shown}>
        <span className="qfw-status__icon" aria-hidden="true">{ICONS[shown]}</span>
        <div>
          <div className="qfw-status__name">{shown === "asking" ? t("wiz.ff.looking") : t("wiz.ff.name")}</div>
          <div className="qfw-status__state" data-wiz-ff-state>{stateText}</div>
        </div>
      </div>
      {missing && canDownload && (
        <>
          <button type="button" className="qfw-btn qfw-btn--main" disabled={running} onClick={download} data-wiz-ff-download={running ? "running" : ""}>
            {running ? stateText : offer.bytes > 0 ? t("wiz.ff.download_size", { v0: `≈${downloadSize(offer.bytes)}` }) : t("wiz.ff.download")}
          </button>
          <p className="qfw-note">{t("wiz.ff.download_note")}</p>
          {failed && <p className="qfw-error" data-wiz-ff-error>{entry.error}</p>}
        </>
      )}
      {missing && !canDownload && offer !== null && <p className="qfw-note">{t("wiz.ff.no_offer")}</p>}
      {missing && (
        <details className="qfw-manual" open={manual} onToggle={(e) => setManual(e.currentTarget.open)}>
          <summary className="qfw-link">{t("wiz.ff.manual")}</summary>
          <ol className="qfw-steps">
            {[1, 2, 3, 4, 5].map((i) => (
              <li key={i}>{t(`ff.step${i}`)}</li>
            ))}
          </ol>
          <p className="qfw-note">{t("ff.steps_note")}</p>
          <div className="qfw-row">
            <button type="button" className="qfw-btn" onClick={() => void openerApi.openUrl(FFMPEG_SITE).catch(() => undefined)}>
              {t("ff.site")}
            </button>
            <button type="button" className="qfw-btn" disabled={picking} onClick={() => void pick()} data-wiz-ff-pick>
              {picking ? t("ff.picking") : t("ff.pick")}
            </button>
          </div>
        </details>
      )}
      {!available && <p className="qfw-note">{t("wiz.ff.later")}</p>}
    </div>
  );
}
