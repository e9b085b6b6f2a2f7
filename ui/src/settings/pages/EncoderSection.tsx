// The section "Монтаж · ffmpeg": whether the encoder tool is found and runs,
// which hardware encoders really work, the newer build, its download, and
// the user's own ffmpeg.
import { useEffect, useState } from "react";
import { appVersion } from "../../core/app";
import { downloadOf, downloadSize, ffmpegDownloadLabel, installFfmpeg, isDownloading, onDownloads, type DownloadEntry } from "../../core/downloads";
import type { KestrixDocument, Rec } from "../../core/model/types";
import {
  ffmpegApi,
  ffmpegStatus,
  mediaApi,
  onFfmpegStatus,
  reloadFfmpegStatus,
  setFfmpegPath,
  type FfmpegOffer,
  type FfmpegStatus,
} from "../../core/native/media";
import { openerApi } from "../../core/native/opener";
import { fileDialogApi } from "../../core/native/projects";
import { t } from "../../core/texts";
import { sendNotification } from "../../frame";
import { Section, type SectionProps } from "./GeneralSections";
import { offerShown, runHwTest, shortVersion, statusDetail, storedHw, type HwResult } from "./encoderModel";

const FFMPEG_SITE = "https://ffmpeg.org/download.html";

const patchSettings = (onData: SectionProps["onData"], patch: Rec) =>
  onData((doc: KestrixDocument) => ({ ...doc, settings: { ...doc.settings, ...patch } }));

function useFfmpegStatus(): FfmpegStatus | null {
  const [status, setStatus] = useState<FfmpegStatus | null>(null);
  useEffect(() => {
    let live = true;
    void ffmpegStatus().then((s) => live && setStatus(s));
    const off = onFfmpegStatus(setStatus);
    return () => {
      live = false;
      off();
    };
  }, []);
  return status;
}

function useDownload(id: string): DownloadEntry | null {
  const [entry, setEntry] = useState(() => downloadOf(id));
  useEffect(() => onDownloads(() => setEntry(downloadOf(id))), [id]);
  return entry;
}

function StatusBox({ status }: { status: FfmpegStatus | null }) {
  const [checking, setChecking] = useState(false);
  const recheck = () => {
    setChecking(true);
    void reloadFfmpegStatus().finally(() => setChecking(false));
  };
  const state = !status || checking ? "checking" : status.available ? "ok" : status.error ? "broken" : "missing";
  return (
    <div className="qs-tool" data-ff-status={state}>
      <span className={`qs-tool__dot${status?.available ? " qs-tool__dot--ok" : ""}`} aria-hidden="true" />
      <div className="qs-tool__body">
        {state === "checking" && <div>{t("ff.checking")}</div>}
        {state === "ok" && status && (
          <>
            <div className="qs-tool__title">{t("ff.ok")}</div>
            <div className="qs-tool__detail" data-ff-detail>{statusDetail(status)}</div>
          </>
        )}
        {state === "broken" && status && (
          <>
            <div className="qs-tool__title">{t("ff.broken")}</div>
            <div className="qs-tool__detail">{status.error}</div>
          </>
        )}
        {state === "missing" && (
          <>
            <div className="qs-tool__title">{t("ff.missing")}</div>
            <div className="qs-tool__detail">{t("ff.missing_hint")}</div>
          </>
        )}
      </div>
      <button type="button" className="qs-btn" onClick={recheck} disabled={checking} data-ff-recheck>
        {t("ff.check")}
      </button>
    </div>
  );
}

function HwBox({ status, settings, onData }: { status: FfmpegStatus; settings: Rec; onData: SectionProps["onData"] }) {
  const [trying, setTrying] = useState<string | null>(null);
  const [result, setResult] = useState<HwResult | null>(() => storedHw(settings));
  const run = async (force: boolean) => {
    const app = await appVersion().catch(() => "");
    const stored = storedHw(settings);
    const found = await runHwTest({ status, app, stored, force, test: mediaApi.testEncoder, trying: setTrying });
    setTrying(null);
    if (!found) return;
    setResult(found);
    if (found !== stored) patchSettings(onData, { hwEncoders: found });
  };
  useEffect(() => {
    void run(false);
    // Once per status: a new ffmpeg may list other encoders.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [status]);
  const line = trying
    ? t("ff.hw_trying", { v0: trying })
    : !result
      ? t("ff.hw_untested")
      : result.ok.length > 0
        ? t("ff.hw_ok", { v0: result.ok.join(", ") })
        : t("ff.hw_failed");
  return (
    <div className="qs-subbox" data-ff-hw={trying ? "running" : result ? "done" : "none"}>
      <div className="qs-subbox__head">
        <span className="qs-tool__title">{t("ff.hw_box")}</span>
        <button type="button" className="qs-btn" disabled={trying !== null} onClick={() => void run(true)} data-ff-hw-again>
          {t("ff.hw_again")}
        </button>
      </div>
      <div data-ff-hw-line>{line}</div>
      <p className="qs-section__hint">{t("ff.hw_note")}</p>
    </div>
  );
}

function License() {
  const [text, setText] = useState<string | null>(null);
  return (
    <details className="qs-disclosure" onToggle={(e) => e.currentTarget.open && text === null && void ffmpegApi.license().then(setText, (err: unknown) => setText(String(err)))}>
      <summary>{t("ff.license")}</summary>
      <pre className="qs-license" data-ff-license>{text ?? t("ff.loading")}</pre>
    </details>
  );
}

export function EncoderSection({ settings, onData }: SectionProps) {
  const status = useFfmpegStatus();
  const entry = useDownload("ffmpeg");
  const [offer, setOffer] = useState<FfmpegOffer | null>(null);
  const [picking, setPicking] = useState(false);
  const [note, setNote] = useState("");
  const running = entry !== null && !entry.finished && isDownloading("ffmpeg");
  const path = typeof settings.ffmpegPath === "string" && settings.ffmpegPath !== "" ? settings.ffmpegPath : null;

  useEffect(() => {
    void ffmpegApi.offer().then(setOffer, () => setOffer(null));
  }, [status]);

  const download = () => {
    const notify = settings.notifyModelDone === false ? null : sendNotification;
    void installFfmpeg(notify);
  };
  const pick = async () => {
    setPicking(true);
    try {
      const chosen = await fileDialogApi.pickOpenFile([], t("ff.pick_title"));
      if (chosen) {
        patchSettings(onData, { ffmpegPath: chosen });
        await setFfmpegPath(chosen);
      }
    } catch (e) {
      setNote(String(e));
    } finally {
      setPicking(false);
    }
  };
  const forget = () => {
    patchSettings(onData, { ffmpegPath: null });
    void setFfmpegPath(null);
  };

  const available = status?.available === true;
  return (
    <Section id="ffmpeg" title={t("set.edit_ffmpeg")}>
      <p className="qs-section__hint">{t("ff.intro")}</p>
      <StatusBox status={status} />
      {status && available && (
        <>
          <p className="qs-line" data-ff-hw-listed>
            <span>
              {t("ff.hw_line")} {status.encoders.length > 0 ? status.encoders.join(", ") : t("ff.hw_none")}
            </span>
          </p>
          <HwBox status={status} settings={settings} onData={onData} />
        </>
      )}
      {offer && offerShown(offer, settings.ffmpegSkip) && (
        <div className="qs-subbox qs-subbox--accent" data-ff-offer={offer.version}>
          <div className="qs-tool__title">{t("ff.offer_title", { v0: offer.version })}</div>
          <p className="qs-section__hint">
            {t("ff.offer_body", { v0: shortVersion(offer.have_version) || t("ff.no_version"), v1: downloadSize(offer.bytes) })}
          </p>
          <div className="qs-row-btns">
            <button type="button" className="qs-btn qs-btn--accent" disabled={running} onClick={download} data-ff-update>
              {running ? t("ff.downloading") : t("ff.update")}
            </button>
            <button type="button" className="qs-btn" onClick={() => patchSettings(onData, { ffmpegSkip: offer.version })} data-ff-later>
              {t("ff.later")}
            </button>
          </div>
        </div>
      )}
      <div className="qs-row-btns">
        {offer?.can_download && (
          <button type="button" className="qs-btn qs-btn--accent" disabled={running} onClick={download} data-ff-download={running ? "running" : ""}>
            {ffmpegDownloadLabel(entry, running, offer.bytes)}
          </button>
        )}
        <button type="button" className="qs-btn" onClick={() => void openerApi.openUrl(FFMPEG_SITE).catch((e: unknown) => setNote(String(e)))}>
          {t("ff.site")}
        </button>
        <button type="button" className="qs-btn" disabled={picking} onClick={() => void pick()} data-ff-pick>
          {picking ? t("ff.picking") : t("ff.pick")}
        </button>
        {path && (
          <button type="button" className="qs-btn" onClick={forget} data-ff-forget>
            {t("ff.forget")}
          </button>
        )}
      </div>
      {entry?.error && <p className="qs-danger" data-ff-download-error>{entry.error}</p>}
      {note && <p className="qs-danger">{note}</p>}
      {path && (
        <p className="qs-line" data-ff-path>
          <span>
            {t("ff.path")} <code>{path}</code>
          </span>
        </p>
      )}
      {offer?.can_download && <License />}
      {status && (
        <details className="qs-disclosure" open={!available}>
          <summary>{t("ff.steps")}</summary>
          <ol className="qs-steps">
            <li>{t("ff.step1")}</li>
            <li>{t("ff.step2")}</li>
            <li>{t("ff.step3")}</li>
            <li>{t("ff.step4")}</li>
            <li>{t("ff.step5")}</li>
          </ol>
          <p className="qs-section__hint">{t("ff.steps_note")}</p>
        </details>
      )}
    </Section>
  );
}
