import { useEffect, useRef } from "react";
import { t } from "../../core/texts";
import type { ConfirmTone } from "./confirm";

export interface ConfirmDialogProps {
  title: string;
  message?: string | undefined;
  confirmLabel?: string | undefined;
  cancelLabel?: string | undefined;
  tone?: ConfirmTone | undefined;
  otherLabel?: string | undefined;
  onConfirm: () => void;
  onOther?: () => void;
  onClose: () => void;
}

export function ConfirmDialog({ title, message, confirmLabel, cancelLabel, tone = "danger", otherLabel, onConfirm, onOther, onClose }: ConfirmDialogProps) {
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const confirmButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    confirmButton.current?.focus();
    // Capture phase: Escape closes this dialog and nothing behind it.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      e.stopImmediatePropagation();
      closeRef.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  return (
    <div className="qn-confirm" data-testid="confirm-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="qn-confirm__box" role="alertdialog" aria-modal="true" aria-label={title} onMouseDown={(e) => e.stopPropagation()}>
        <div className="qn-confirm__title">{title}</div>
        {message ? <div className="qn-confirm__message">{message}</div> : null}
        <div className="qn-confirm__buttons">
          <button
            ref={confirmButton}
            type="button"
            className={tone === "accent" ? "qn-confirm__ok qn-confirm__ok--accent" : "qn-confirm__ok"}
            onClick={onConfirm}
          >
            {confirmLabel ?? t("common.delete")}
          </button>
          {otherLabel && onOther ? (
            <button type="button" className="qn-confirm__other" onClick={onOther} data-confirm-other>
              {otherLabel}
            </button>
          ) : null}
          <button type="button" className="qn-confirm__cancel" onClick={onClose}>
            {cancelLabel ?? t("common.cancel")}
          </button>
        </div>
      </div>
    </div>
  );
}
