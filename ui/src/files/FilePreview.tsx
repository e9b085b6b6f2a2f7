// The preview of one media row over the page: pictures, videos (with
// controls, playing at once) and sounds; other kinds say to open them in
// the system. It offers opening, revealing and closing (also with Escape).
import { useCallback, useEffect, useRef, useState, type ReactElement } from "react";
import { assetUrl } from "../core/media/assetUrl";
import { libraryPathForRow } from "../core/media/refs";
import type { Rec } from "../core/model/types";
import { openerApi } from "../core/native/opener";
import { shellApi } from "../core/native/shell";
import { t } from "../core/texts";
import { kindOf } from "../core/media/kinds";
import { playInto } from "../media/player/mediaPlayer";
import { convertedPicture, needsConversion } from "./pictureConvert";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

type Shown =
  | { kind: "image"; url: string }
  | { kind: "video" | "audio"; path: string; size: number }
  | { kind: "other" }
  | { kind: "missing" }
  | null;

async function showOf(row: Rec): Promise<Shown> {
  const name = text(row.name);
  const kind = kindOf(name, text(row.type));
  let path: string;
  try {
    path = await libraryPathForRow(row);
    await shellApi.allowAssetPath(path).catch(() => undefined);
  } catch {
    return { kind: "missing" };
  }
  if (kind === "image") return { kind, url: needsConversion(name) ? await convertedPicture(path) : assetUrl(path) };
  if (kind !== "video" && kind !== "audio") return { kind: "other" };
  // A preview copy plays in place of a video the view cannot show.
  const proxy = kind === "video" ? text(row.proxy) : "";
  return { kind, path: proxy || path, size: proxy ? 0 : typeof row.size === "number" ? row.size : 0 };
}

/** A video or sound fed through the shared player, with controls, playing at once. */
function Playing({ kind, path, size, onError }: { kind: "video" | "audio"; path: string; size: number; onError: () => void }): ReactElement {
  const ref = useRef<HTMLVideoElement & HTMLAudioElement>(null);
  useEffect(() => {
    const media = ref.current;
    if (!media) return;
    let release: (() => void) | null = null;
    let live = true;
    playInto(media, path, { size, kind }).then(
      (stop) => (live ? (release = stop) : stop()),
      () => live && onError(),
    );
    return () => {
      live = false;
      release?.();
    };
  }, [kind, path, size, onError]);
  return kind === "video" ? <video ref={ref} controls autoPlay onError={onError} /> : <audio ref={ref} controls autoPlay onError={onError} />;
}

export function FilePreview({ row, onClose, say }: { row: Rec; onClose: () => void; say?: (m: string) => void }): ReactElement {
  const [shown, setShown] = useState<Shown>(null);
  const [broken, setBroken] = useState(false);
  const onBroken = useCallback(() => setBroken(true), []);

  useEffect(() => {
    let live = true;
    setShown(null);
    setBroken(false);
    showOf(row).then(
      (s) => live && setShown(s),
      () => live && setShown({ kind: "missing" }),
    );
    return () => {
      live = false;
    };
  }, [row]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);

  const open = (reveal: boolean) =>
    void libraryPathForRow(row)
      .then((p) => (reveal ? openerApi.revealItemInDir(p) : openerApi.openPath(p)))
      .catch(() => say?.(t(reveal ? "ftab.reveal_failed" : "ftab.open_failed")));

  const missing = broken || shown?.kind === "missing";
  return (
    <div className="qn-file-preview" role="dialog" aria-label={text(row.name)} data-state={missing ? "missing" : (shown?.kind ?? "loading")}>
      <div className="qn-file-preview__bar">
        <span className="qn-file-preview__name">{text(row.name)}</span>
        <button type="button" onClick={() => open(false)}>
          {t("ftab.open_system")}
        </button>
        <button type="button" onClick={() => open(true)}>
          {t("preview.reveal")}
        </button>
        <button type="button" aria-label={t("preview.close")} title={t("preview.close")} onClick={onClose}>
          ✕
        </button>
      </div>
      <div className="qn-file-preview__body">
        {missing ? (
          <div className="qn-file-preview__note">{t("preview.not_found")}</div>
        ) : shown?.kind === "image" ? (
          <img src={shown.url} alt={text(row.name)} onError={() => setBroken(true)} />
        ) : shown?.kind === "video" || shown?.kind === "audio" ? (
          <Playing kind={shown.kind} path={shown.path} size={shown.size} onError={onBroken} />
        ) : shown?.kind === "other" ? (
          <div className="qn-file-preview__note">
            <div>{t("preview.cannot_show")}</div>
            <div>{t("preview.open_outside")}</div>
          </div>
        ) : null}
      </div>
    </div>
  );
}
