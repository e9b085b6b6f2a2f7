// The files of one message: pictures as thumbnails loaded once in view, the
// rest as rows saved through the dialog with progress. File names are only
// shown; "Show in folder" reveals the path the save answered.
import { useEffect, useRef, useState } from "react";
import { messageOf } from "../../core/native/errors";
import { openerApi } from "../../core/native/opener";
import { t } from "../../core/texts";
import { PictureViewer } from "../../frame";
import { supportErrorText } from "../composer/errors";
import { supportFileKind, supportFileName, supportPreviewable, type SupportAttachment } from "../inbox/model";
import { supportCachedPreview, supportPreview, supportSaveFile } from "../inbox/state";
import { readableSize } from "./useSupport";

function useInView<T extends Element>(): [React.RefObject<T | null>, boolean] {
  const ref = useRef<T>(null);
  const [seen, setSeen] = useState(() => typeof IntersectionObserver === "undefined");
  useEffect(() => {
    if (seen || !ref.current) return;
    const io = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) {
        setSeen(true);
        io.disconnect();
      }
    });
    io.observe(ref.current);
    return () => io.disconnect();
  }, [seen]);
  return [ref, seen];
}

function Thumb({ file, onFail, onOpen }: { file: SupportAttachment; onFail: (code: string) => void; onOpen: () => void }) {
  const [ref, inView] = useInView<HTMLButtonElement>();
  const [src, setSrc] = useState(() => supportCachedPreview(file.id));
  useEffect(() => {
    if (!inView || src) return;
    let live = true;
    supportPreview(file).then(
      (url) => live && setSrc(url),
      (e) => live && onFail(messageOf(e)),
    );
    return () => {
      live = false;
    };
  }, [inView, src, file, onFail]);
  return (
    <button ref={ref} type="button" className="sup-thumb" data-sup-thumb={file.id} title={t("sup.file.open_big")} onClick={() => src && onOpen()}>
      {src ? <img src={src} alt={supportFileName(file.name)} /> : <span className="sup-dim">{t("sup.file.loading")}</span>}
    </button>
  );
}

function fileErrorText(code: string): { text: string; hint?: string } {
  if (code === "support:file_gone") return { text: t("sup.file.gone"), hint: t("sup.file.gone_hint") };
  if (code === "support:file_big") return { text: t("sup.file.big") };
  return { text: t("sup.file.failed", { v0: supportErrorText(code) }) };
}

/** "Скачивается… 42%" when the total is known, else the amount received. */
export function savingText(p: { done: number; total: number } | null): string {
  if (!p) return t("sup.file.saving", { v0: "" }).trim();
  if (p.total > 0) return t("sup.file.saving", { v0: `${Math.min(100, Math.round((p.done / p.total) * 100))}%` });
  return t("sup.file.saving", { v0: readableSize(p.done) });
}

function FileRow({ file, failed }: { file: SupportAttachment; failed?: string }) {
  const [saving, setSaving] = useState(false);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [saved, setSaved] = useState<string | null>(null);
  const [error, setError] = useState(failed ?? "");
  const kind = supportFileKind(file);
  const save = async () => {
    setSaving(true);
    setError("");
    setProgress(null);
    try {
      const r = await supportSaveFile(file, setProgress);
      if (r) setSaved(r.path);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setSaving(false);
    }
  };
  const err = error !== "" ? fileErrorText(error) : null;
  const pct = progress && progress.total > 0 ? Math.min(100, Math.round((progress.done / progress.total) * 100)) : 0;
  return (
    <div className="sup-file" data-sup-file={file.id}>
      <span className="sup-file__icon" aria-hidden="true">{kind.icon}</span>
      <span className="sup-file__name">{supportFileName(file.name) || t("sup.file.noname")}</span>
      <span className="sup-dim">{readableSize(file.size)}</span>
      {error !== "support:file_gone" && saved === null && (
        <button type="button" className="qs-btn" data-sup-save disabled={saving} onClick={() => void save()}>
          {saving ? savingText(progress) : t("sup.file.save")}
        </button>
      )}
      {saved !== null && (
        <>
          <span className="sup-ok" data-sup-saved>{t("sup.file.saved")}</span>
          <button type="button" className="sup-link" data-sup-reveal onClick={() => void openerApi.revealItemInDir(saved).catch(() => undefined)}>
            {t("sup.file.reveal")}
          </button>
        </>
      )}
      {saving && <span className="sup-file__bar" data-sup-progress={pct} style={{ width: `${pct}%` }} />}
      {err && (
        <div className="sup-file__err sup-danger" data-sup-file-err={error}>
          {err.text}
          {err.hint && <div className="sup-hint">{err.hint}</div>}
        </div>
      )}
    </div>
  );
}

export function MessageFiles({ files }: { files: readonly SupportAttachment[] }) {
  const [failed, setFailed] = useState<Record<string, string>>({});
  const [viewing, setViewing] = useState<number | null>(null);
  const [, setTick] = useState(0);
  if (files.length === 0) return null;
  const thumbs = files.filter((f) => supportPreviewable(f) && failed[f.id] === undefined);
  const rows = files.filter((f) => !thumbs.includes(f));
  const loaded = thumbs.map((f) => ({ f, src: supportCachedPreview(f.id) })).filter((x): x is { f: SupportAttachment; src: string } => x.src !== null);
  return (
    <div className="sup-files" data-sup-files>
      {thumbs.length > 0 && (
        <div className="sup-thumbs">
          {thumbs.map((f) => (
            <Thumb
              key={f.id}
              file={f}
              onFail={(code) => setFailed((m) => ({ ...m, [f.id]: code }))}
              onOpen={() => {
                setTick((n) => n + 1);
                setViewing(Math.max(0, loaded.findIndex((x) => x.f.id === f.id)));
              }}
            />
          ))}
        </div>
      )}
      {rows.map((f) => (
        <FileRow key={f.id} file={f} {...(failed[f.id] === "support:file_gone" ? { failed: failed[f.id] } : {})} />
      ))}
      {viewing !== null && loaded.length > 0 && (
        <PictureViewer pictures={loaded.map((x) => ({ src: x.src, name: supportFileName(x.f.name) }))} start={viewing} onClose={() => setViewing(null)} />
      )}
    </div>
  );
}
