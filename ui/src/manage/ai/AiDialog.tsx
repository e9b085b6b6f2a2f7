// The frame of the manage area's AI dialogs: a backdrop that closes on a
// click, the head with its title, the mode chip and "✕", and Escape when
// the dialog wants it.
import { useLayoutEffect, useRef, type ReactNode } from "react";
import { QuickModelHead } from "../../assistant";
import { t } from "../../core/texts";
import "./aiDialogs.css";

export interface AiDialogProps {
  name: string;
  title: string;
  onClose(): void;
  escapeCloses?: boolean;
  head?: ReactNode;
  wide?: boolean;
  children: ReactNode;
}

export function AiDialog({ name, title, onClose, escapeCloses = true, head, wide, children }: AiDialogProps) {
  const close = useRef(onClose);
  close.current = onClose;
  useLayoutEffect(() => {
    if (!escapeCloses) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      e.preventDefault();
      close.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [escapeCloses]);
  return (
    <div className="qm-aidlg" data-ai-dialog={name} onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className={wide ? "qm-aidlg__box qm-aidlg__box--wide" : "qm-aidlg__box"} role="dialog" aria-modal="true" aria-label={title}>
        <header className="qm-aidlg__head">
          <h2 className="qm-aidlg__title">{title}</h2>
          <QuickModelHead />
          {head}
          <span className="qm-aidlg__grow" />
          <button type="button" className="qm-icon-btn" aria-label={t("common.close")} data-ai-close onClick={onClose}>
            ✕
          </button>
        </header>
        {children}
      </div>
    </div>
  );
}
