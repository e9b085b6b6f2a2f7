// The encoder tool's install panel inside the share dialog: its download in
// the background through the download registry; the dialog hears the new
// status and starts preparing the file.
import { useEffect, useState } from "react";
import { downloadOf, ffmpegDownloadLabel, installFfmpeg, isDownloading, onDownloads } from "../../core/downloads";
import { ffmpegApi, type FfmpegOffer } from "../../core/native/media";
import { t } from "../../core/texts";

export function FfmpegPanel() {
  const [offer, setOffer] = useState<FfmpegOffer | null>(null);
  const [entry, setEntry] = useState(() => downloadOf("ffmpeg"));
  useEffect(() => onDownloads(() => setEntry(downloadOf("ffmpeg"))), []);
  useEffect(() => {
    void ffmpegApi.offer().then(setOffer, () => setOffer(null));
  }, []);
  const running = entry !== null && !entry.finished && isDownloading("ffmpeg");
  const failed = entry?.finished === true && entry.error !== null;
  if (!offer?.can_download) return <p className="qn-fbshare__hint">{t("ff.missing_hint")}</p>;
  return (
    <div className="qn-fbshare__install" data-fb-share-ff={running ? "running" : failed ? "failed" : ""}>
      <button type="button" className="qn-btn" disabled={running} onClick={() => void installFfmpeg(null)}>
        {ffmpegDownloadLabel(entry, running, offer.bytes)}
      </button>
      {failed && <p className="qn-error">{entry.error}</p>}
    </div>
  );
}
