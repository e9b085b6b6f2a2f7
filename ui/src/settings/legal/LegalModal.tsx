// The frame of the consent screens: a layer above the application (the
// agreement and the re-ask on the gate's layer, the asked dialogs below it),
// which keeps the keys typed outside it from the application behind.
import { useEffect, useRef, type ReactNode } from "react";
import { openerApi } from "../../core/native/opener";
import { t } from "../../core/texts";
import "./legal.css";

export type LegalLayer = "legalGate" | "legalAsk";

export interface LegalModalProps {
  layer: LegalLayer;
  width: number;
  /** Covers the whole window: nothing of the application is there behind it. */
  whole?: boolean;
  label: string;
  attrs?: Readonly<Record<`data-${string}`, string>>;
  children: ReactNode;
}

export function LegalModal({ layer, width, whole = false, label, attrs, children }: LegalModalProps) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!box.current?.contains(document.activeElement)) box.current?.focus();
    const outside = (e: KeyboardEvent) => {
      if (box.current && e.target instanceof Node && box.current.contains(e.target)) return;
      e.stopImmediatePropagation();
      e.preventDefault();
    };
    window.addEventListener("keydown", outside, true);
    return () => window.removeEventListener("keydown", outside, true);
  }, []);
  return (
    <div className={`qn-legal qn-legal--${layer}${whole ? " qn-legal--whole" : ""}`}>
      <div
        {...attrs}
        ref={box}
        className="qn-legal__box"
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        style={{ width }}
        onKeyDown={(e) => e.stopPropagation()}
      >
        {children}
      </div>
    </div>
  );
}

/** A link that opens in the system browser, underlined, with " ↗" after it. */
export function LegalLink({ href, children, attrs }: { href: string; children: ReactNode; attrs?: Readonly<Record<`data-${string}`, string>> }) {
  return (
    <a
      {...attrs}
      className="qn-legal__link"
      href={href}
      onClick={(e) => {
        e.preventDefault();
        openerApi.openUrl(href).catch(() => undefined);
      }}
    >
      {children}
      {" ↗"}
    </a>
  );
}

/** The optional e-mail field of the mailing consent. */
export function ConsentEmail({ value, onChange, className, disabled = false, attrs }: {
  value: string;
  onChange: (value: string) => void;
  className: string;
  disabled?: boolean;
  attrs?: Readonly<Record<`data-${string}`, string>>;
}) {
  return (
    <input
      {...attrs}
      className={className}
      type="email"
      placeholder={t("legal.email")}
      aria-label={t("legal.email")}
      value={value}
      disabled={disabled}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}
