// The version name prompt: the name (the next free one until the user types),
// the names already saved as chips, the file it will land in, and a warning
// when the name would overwrite one.
import { useEffect, useRef, useState } from "react";
import { messageOf } from "../../core/native/errors";
import { t, translate } from "../../core/texts";
import { cleanVersionPart, nextVersionName } from "../../files";
import "./versions.css";

export interface SaveVersionDialogProps {
  note?: string | null;
  prefix: string;
  /** "qnd" or "qnproj", without the point. */
  ext: string;
  folder: string;
  existing: readonly string[];
  current?: string | null;
  onSave: (name: string) => Promise<void>;
  onClose: () => void;
}

const same = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

export function SaveVersionDialog({ note, prefix, ext, folder, existing, current = null, onSave, onClose }: SaveVersionDialogProps) {
  const suggested = nextVersionName(existing, "", current);
  const [name, setName] = useState(suggested);
  const [typed, setTyped] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!typed) setName(suggested);
  }, [suggested, typed]);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const taken = existing.find((n) => same(n, name));
  const canSave = name.trim() !== "" && !saving;
  const save = () => {
    if (!canSave) return;
    setSaving(true);
    setError(null);
    onSave(name.trim()).then(
      () => {
        setSaving(false);
        onClose();
      },
      (e: unknown) => {
        setSaving(false);
        setError(messageOf(e));
      },
    );
  };
  const close = () => !saving && onClose();
  const preview = `${cleanVersionPart(prefix).trim()} — ${name.trim() === "" ? "…" : cleanVersionPart(name).trim()}.${ext.replace(/^\./, "")}`;
  return (
    <div className="qn-savever" data-save-version onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div
        className="qn-savever__box"
        role="dialog"
        aria-modal="true"
        aria-label={t("savever.title")}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Escape") {
            e.preventDefault();
            close();
          } else if (e.key === "Enter") {
            e.preventDefault();
            save();
          }
        }}
        onKeyUp={(e) => e.stopPropagation()}
      >
        <div className="qn-savever__title">{t("savever.title")}</div>
        {note ? <div className="qn-savever__note">{note}</div> : null}
        <label className="qn-savever__label">
          {t("savever.name")}
          <input
            ref={field}
            className="qn-savever__field"
            data-save-version-name
            value={name}
            disabled={saving}
            onChange={(e) => {
              setTyped(true);
              setName(e.target.value);
            }}
          />
        </label>
        {existing.length > 0 && (
          <div className="qn-savever__chips">
            <span className="qn-savever__muted">{t("savever.existing")}</span>
            {existing.map((n) => (
              <button
                key={n}
                type="button"
                className={same(n, name) ? "qn-savever__chip qn-savever__chip--on" : "qn-savever__chip"}
                title={t("savever.pick_tip")}
                disabled={saving}
                onClick={() => {
                  setTyped(true);
                  setName(n);
                }}
              >
                {current !== null && same(n, current) ? `${n} · ${t("savever.current")}` : n}
              </button>
            ))}
          </div>
        )}
        <div className="qn-savever__muted">{translate("savever.lands", { v0: folder })}</div>
        <div className="qn-savever__file" data-save-version-file>
          {preview}
        </div>
        {taken !== undefined && <div className="qn-savever__warn">{translate("savever.overwrite_warn", { v0: taken })}</div>}
        {error && <div className="qn-savever__warn">{error}</div>}
        <div className="qn-savever__foot">
          <span className="qn-savever__muted">{t("savever.keys")}</span>
          <button type="button" className="qn-savever__btn" disabled={saving} onClick={close}>
            {t("common.cancel")}
          </button>
          <button type="button" className="qn-savever__btn qn-savever__btn--main" data-save-version-ok disabled={!canSave} onClick={save}>
            {saving ? t("savever.saving") : taken !== undefined ? t("savever.overwrite") : t("common.save")}
          </button>
        </div>
      </div>
    </div>
  );
}
