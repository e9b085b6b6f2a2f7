// The update card: about 15 s after mounting it asks whether a newer version
// exists and, when one does, offers it; a manual check from the settings
// window shows its outcome even when there is nothing new.
import { useCallback, useEffect, useRef, useState } from "react";
import { appVersion } from "../../core/app";
import type { KestrixDocument } from "../../core/model/types";
import { messageOf } from "../../core/native/errors";
import { openerApi } from "../../core/native/opener";
import { noteFeature } from "../../core/native/telemetry";
import { updatesApi } from "../../core/native/updates";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import type { AppStore } from "../../core/store/appStore";
import { useSlice } from "../../core/store/observable";
import { t, useLanguage, type Language } from "../../core/texts";
import { ReleaseList, releasesBetween, releaseTextItems, releaseTextSplit, type ShownRelease, marked } from "../../support";
import { fetchUpdateInfo, installUpdate, registerUpdateCheck, updateErrorText, updateIsNewer, type CheckApi, type UpdateCardInfo } from "./updateCheck";
import "./UpdateCard.css";

export const AUTO_CHECK_MS = 15_000;
const COMPACT_ITEMS = 4;

/** The notes as releases, each named by its version or its place ("#1", …), without empty ones. */
export function noteReleases(notes: string, lang: Language): ShownRelease[] {
  if (notes.trim() === "") return [];
  return releaseTextSplit(notes)
    .map((r, i) => ({ version: r.version || `#${i + 1}`, date: "", text: r.text, textEn: "" }))
    .filter((r) => releaseTextItems(r.text, lang).length > 0);
}

/** Whether an automatic check's record is worth showing. */
export function autoShows(info: UpdateCardInfo, skipped: string): boolean {
  return info.update_available && info.latest_version !== "" && (skipped === "" || updateIsNewer(info.latest_version, skipped));
}

export interface CardGate {
  doc: KestrixDocument | null;
  version: string;
  manual: boolean;
  dismissed: boolean;
  /** A record, or in manual mode a check, a result or an error. */
  content: boolean;
}

/** The card's place in the queue of dialogs: after the wizard and the what's-new dialog. */
export function cardVisible(g: CardGate): boolean {
  if (!g.doc || !g.content) return false;
  if (g.manual) return true;
  if (g.dismissed || g.doc.settings.wizardDone !== true) return false;
  const seen = typeof g.doc.settings.seenVersion === "string" ? g.doc.settings.seenVersion : null;
  return releasesBetween(seen, g.version).length === 0;
}

function Notes({ notes }: { notes: string }) {
  const lang = useLanguage();
  const [full, setFull] = useState(false);
  const releases = noteReleases(notes, lang);
  if (releases.length === 0) return null;
  if (full) {
    return (
      <div className="qn-upd__notes" data-upd-notes="full">
        <ReleaseList releases={releases} allOpen />
      </div>
    );
  }
  const items = releases.flatMap((r) => releaseTextItems("text" in r ? r.text : "", lang));
  const rest = items.length - COMPACT_ITEMS;
  return (
    <>
      <ul className="qn-upd__notes" data-upd-notes="compact">
        {items.slice(0, COMPACT_ITEMS).map((item, i) => (
          <li key={i} className="qn-upd__item">
            <span className={`qn-upd__dot qn-upd__dot--${item.type}`} aria-hidden="true" />
            <span>{marked(item.text, false)}</span>
          </li>
        ))}
      </ul>
      {rest > 0 && (
        <button type="button" className="qn-upd__link" onClick={() => setFull(true)} data-upd-more>
          {t("upd.more", { v0: rest })}
        </button>
      )}
    </>
  );
}

export interface UpdateCardProps {
  store: AppStore;
  version?: () => Promise<string>;
  api?: CheckApi;
  install?: typeof installUpdate;
}

export function UpdateCard({ store, version = appVersion, api = updatesApi, install = installUpdate }: UpdateCardProps) {
  const doc = useSlice(store, (s) => s.data);
  const [current, setCurrent] = useState("");
  const [info, setInfo] = useState<UpdateCardInfo | null>(null);
  const [manual, setManual] = useState(false);
  const [checking, setChecking] = useState(false);
  const [upToDate, setUpToDate] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState(0);
  const [dismissed, setDismissed] = useState(false);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    void version().then((v) => live.current && setCurrent(v), () => undefined);
    return () => {
      live.current = false;
    };
  }, [version]);

  const ownVersion = useCallback(async () => current || (await version().catch(() => "")), [current, version]);

  useEffect(() => {
    const timer = window.setTimeout(() => {
      void (async () => {
        const found = await fetchUpdateInfo(await ownVersion(), api).catch(() => null);
        const skipped = String(getUiPrefs().updateSkipped ?? "");
        if (live.current && found && autoShows(found, skipped)) setInfo(found);
      })();
    }, AUTO_CHECK_MS);
    return () => window.clearTimeout(timer);
    // Once per mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const manualCheck = useCallback(async () => {
    setManual(true);
    setDismissed(false);
    setChecking(true);
    setInfo(null);
    setError(null);
    setUpToDate(false);
    setProgress(0);
    try {
      const found = await fetchUpdateInfo(await ownVersion(), api);
      if (!live.current) return;
      if (found.update_available) {
        patchUiPrefs({ updateSkipped: "" });
        setInfo(found);
      } else {
        setInfo(null);
        setCurrent(found.current_version);
        setUpToDate(true);
      }
    } catch (e) {
      if (live.current) setError(updateErrorText(e, "check"));
    } finally {
      if (live.current) setChecking(false);
    }
  }, [api, ownVersion]);

  useEffect(() => registerUpdateCheck(() => void manualCheck()), [manualCheck]);

  const dismiss = () => {
    setDismissed(true);
    setManual(false);
  };

  const runInstall = async () => {
    if (!info) return;
    setError(null);
    setProgress(0);
    setInstalling(true);
    try {
      if (!(await install((ratio) => live.current && setProgress(ratio)))) {
        noteFeature("update-nothing-to-install");
        setError(t("upd.nothing", { v0: info.latest_version }) + t("upd.nothing_tail"));
      }
    } catch (e) {
      const text = messageOf(e);
      console.error("[update] автоустановка не удалась:", text);
      noteFeature("update-install-failed");
      setError(text);
    } finally {
      if (live.current) setInstalling(false);
    }
  };

  const openPage = (url: string) => {
    openerApi.openUrl(url).then(dismiss, (e: unknown) => setError(t("upd.open_failed", { v0: messageOf(e) })));
  };

  const update = info?.update_available ? info : null;
  const content = update !== null || (manual && (checking || upToDate || error !== null));
  if (!cardVisible({ doc, version: current, manual, dismissed, content })) return null;

  const title = update ? t("upd.title", { v0: update.latest_version }) : checking ? t("upd.checking") : error ? t("upd.check_failed") : t("upd.none");
  const line = update ? t("upd.have", { v0: update.current_version }) : checking ? t("upd.checking_line") : error && !update ? error : t("upd.latest", { v0: current });
  const manualNote = update && !update.installable ? (update.download_url ? t("upd.manual_note") : t("upd.other_platform")) : null;
  const canDownload = update !== null && update.download_url !== null && (!update.installable || error !== null);

  return (
    <div className="qn-upd" role="presentation" data-update-card={update ? "update" : checking ? "checking" : error ? "error" : "none"}>
      <div className="qn-upd__box" role="dialog" aria-modal="true" aria-labelledby="qn-upd-title">
        <h2 className="qn-upd__title" id="qn-upd-title" data-upd-title>
          {title}
        </h2>
        <p className="qn-upd__line" data-upd-line>
          {line}
        </p>
        {update && <Notes notes={update.notes} />}
        {installing && (
          <div className="qn-upd__progress" data-upd-progress={Math.round(progress * 100)}>
            <div className="qn-upd__bar">
              <div className="qn-upd__fill" style={{ width: `${Math.round(progress * 100)}%` }} />
            </div>
            <span>{progress > 0 ? t("upd.downloaded", { v0: Math.round(progress * 100) }) : t("upd.downloading")}</span>
          </div>
        )}
        {error && update && (
          <p className="qn-upd__error" data-upd-error>
            {error}
          </p>
        )}
        {manualNote && (
          <p className="qn-upd__note" data-upd-manual-note>
            {manualNote}
          </p>
        )}
        <div className="qn-upd__buttons">
          {!update && (error !== null || checking) && (
            <button type="button" className="qn-upd__btn" disabled={checking} onClick={() => void manualCheck()} data-upd-retry>
              {checking ? t("upd.checking") : t("upd.retry")}
            </button>
          )}
          {canDownload && (
            <button type="button" className="qn-upd__btn" title={t("upd.download_tip")} onClick={() => openPage(update.download_url!)} data-upd-download>
              {t("upd.download")}
            </button>
          )}
          {update?.installable && (
            <button type="button" className="qn-upd__btn qn-upd__btn--main" disabled={installing} onClick={() => void runInstall()} data-upd-install>
              {installing ? t("upd.installing") : t("upd.install")}
            </button>
          )}
          <button
            type="button"
            className="qn-upd__btn"
            disabled={installing}
            title={update ? t("upd.later_tip") : undefined}
            onClick={dismiss}
            data-upd-close
          >
            {update || error ? t("upd.later") : t("upd.ok")}
          </button>
        </div>
        {update && (
          <button
            type="button"
            className="qn-upd__skip"
            title={t("upd.skip_tip", { v0: update.latest_version })}
            onClick={() => {
              patchUiPrefs({ updateSkipped: update.latest_version });
              dismiss();
            }}
            data-upd-skip
          >
            {t("upd.skip", { v0: update.latest_version })}
          </button>
        )}
      </div>
    </div>
  );
}
