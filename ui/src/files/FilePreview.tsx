// The preview of one media row over the page: pictures, videos (with
// controls, playing at once) and sounds; other kinds say to open them in
// the system. It offers opening, revealing and closing (also with Escape).
import { useEffect, useState, type ReactElement } from "react";
import { assetUrl } from "../core/media/assetUrl";
import { libraryPathForRow } from "../core/media/refs";
import type { Rec } from "../core/model/types";
import { openerApi } from "../core/native/opener";
import { shellApi } from "../core/native/shell";
import { t } from "../core/texts";
import { kindOf } from "./kinds";
import { convertedPicture, fileObjectUrl, needsConversion } from "./pictureConvert";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

// The page's media element plays blob sources; files up to this size are read whole for it.
export const WHOLE_READ_MAX = 64 * 1024 * 1024;

type Shown = { kind: "image" | "video" | "audio"; url: string; own: boolean } | { kind: "other" } | { kind: "missing" } | null;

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
  if (kind === "image") {
    return needsConversion(name) ? { kind, url: await convertedPicture(path), own: false } : { kind, url: assetUrl(path), own: false };
  }
  if (kind !== "video" && kind !== "audio") return { kind: "other" };
  const source = kind === "video" && text(row.proxy) !== "" ? text(row.proxy) : path;
  const size = typeof row.size === "number" ? row.size : 0;
  if (size > 0 && size <= WHOLE_READ_MAX) return { kind, url: await fileObjectUrl(source), own: true };
  return { kind, url: assetUrl(source), own: false };
}

export function FilePreview({ row, onClose, say }: { row: Rec; onClose: () => void; say?: (m: string) => void }): ReactElement {
  const [shown, setShown] = useState<Shown>(null);
  const [broken, setBroken] = useState(false);

  useEffect(() => {
    let live = true;
    let own: string | null = null;
    setShown(null);
    setBroken(false);
    showOf(row).then(
      (s) => {
        if (s && "own" in s && s.own) own = s.url;
        if (live) setShown(s);
        else if (own) URL.revokeObjectURL(own);
      },
      () => live && setShown({ kind: "missing" }),
    );
    return () => {
      live = false;
      if (own) URL.revokeObjectURL(own);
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
        ) : shown?.kind === "video" ? (
          <video src={shown.url} controls autoPlay onError={() => setBroken(true)} />
        ) : shown?.kind === "audio" ? (
          <audio src={shown.url} controls autoPlay onError={() => setBroken(true)} />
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
