import { useEffect, useRef, type ReactNode } from "react";
import { t } from "../../core/texts";

export interface ModalProps {
  title: string;
  subtitle?: string | undefined;
  width?: number | string | undefined;
  onClose: () => void;
  onEnter?: (() => void) | undefined;
  footer?: ReactNode;
  children?: ReactNode;
  /** Marker attributes ("data-…") of the dialog itself, so that they hold its footer too. */
  attrs?: Readonly<Record<`data-${string}`, string>> | undefined;
}

export function Modal({ title, subtitle, width = 520, onClose, onEnter, footer, children, attrs }: ModalProps) {
  const box = useRef<HTMLDivElement>(null);
  // A field that took the focus on mount keeps it: the user types into it at once.
  useEffect(() => {
    if (!box.current?.contains(document.activeElement)) box.current?.focus();
  }, []);

  return (
    <div className="qn-modal" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        {...attrs}
        ref={box}
        className="qn-modal__box"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        style={{ width }}
        onKeyDown={(e) => {
          // Keys typed in a modal belong to it, not to the area behind.
          e.stopPropagation();
          if (e.key === "Escape") {
            e.preventDefault();
            onClose();
          } else if (e.key === "Enter" && onEnter) {
            e.preventDefault();
            onEnter();
          }
        }}
      >
        <div className="qn-modal__head">
          <div>
            <div className="qn-modal__title">{title}</div>
            {subtitle ? <div className="qn-modal__subtitle">{subtitle}</div> : null}
          </div>
          <button type="button" className="qn-modal__close" title={t("common.close")} aria-label={t("common.close")} onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="qn-modal__body">{children}</div>
        {footer ? <div className="qn-modal__footer">{footer}</div> : null}
      </div>
    </div>
  );
}
