// The frame of the consent screens: a layer above the application (the
// agreement and the re-ask on the gate's layer, the asked dialogs below it),
// which keeps the keys typed outside it from the application behind.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { copyText } from "../../core/copyText";
import { messageOf } from "../../core/native/errors";
import { openerApi } from "../../core/native/opener";
import { machineApi } from "../../core/native/shell";
import { t } from "../../core/texts";
import { supportContacts } from "../../support";
import { legalDocUrl, legalSiteDown } from "./legalState";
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

type Trouble = "offline" | "failed" | "no_site";

const webAddress = (href: string): URL | null => {
  // "https:///legal/" would read as the host "legal": an unset site is no address.
  if (!/^https?:\/\/[^/\s]/i.test(href)) return null;
  try {
    const url = new URL(href);
    return (url.protocol === "https:" || url.protocol === "http:") && url.hostname !== "" ? url : null;
  } catch {
    return null;
  }
};

// The maker's site: its documents need it to answer, which the fetch of the editions tells.
function onOwnSite(url: URL): boolean {
  const site = webAddress(supportContacts().site);
  return site !== null && site.host === url.host;
}

/** What the screen says when a document cannot open in the browser, with the address to copy. */
function AddressNote({ trouble, href }: { trouble: Trouble; href: string }) {
  const [copied, setCopied] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const copy = () => {
    field.current?.select();
    setCopied(copyText(href));
  };
  return (
    <span className="qn-legal__address" data-legal-address={trouble}>
      <span>{t(`legal.link.${trouble}`)}</span>
      {trouble === "no_site" ? null : (
        <span className="qn-legal__address-row">
          <input ref={field} readOnly value={href} aria-label={t(`legal.link.${trouble}`)} data-legal-address-url="" onFocus={(e) => e.currentTarget.select()} />
          <button type="button" className="qn-legal__btn" data-legal-address-copy="" onClick={copy}>
            {copied ? t("legal.link.copied") : t("legal.link.copy")}
          </button>
        </span>
      )}
    </span>
  );
}

/**
 * A link that opens in the system browser, underlined, with " ↗" after it.
 * When that cannot work (the site does not answer, the browser did not
 * start, no address) the screen says so under it and shows the address.
 */
export function LegalLink({ href, children, attrs }: { href: string; children: ReactNode; attrs?: Readonly<Record<`data-${string}`, string>> | undefined }) {
  const [trouble, setTrouble] = useState<Trouble | null>(null);
  const open = () => {
    const url = webAddress(href);
    if (!url) {
      setTrouble("no_site");
      return;
    }
    const offline = onOwnSite(url) ? legalSiteDown() : Promise.resolve(false);
    openerApi.openUrl(href).then(
      () => offline.then((down) => setTrouble(down ? "offline" : null)),
      () => setTrouble("failed"),
    );
  };
  return (
    <>
      <a
        {...attrs}
        className="qn-legal__link"
        href={href}
        onClick={(e) => {
          e.preventDefault();
          open();
        }}
      >
        {children}
        {" ↗"}
      </a>
      {trouble ? <AddressNote trouble={trouble} href={href} /> : null}
    </>
  );
}

/** The notice on the components by other authors: the file the program carries, opened from its folder. */
export function NoticesLink({ children, attrs }: { children: ReactNode; attrs?: Readonly<Record<`data-${string}`, string>> | undefined }) {
  const [error, setError] = useState("");
  const open = () => {
    setError("");
    machineApi
      .noticesPath()
      .then((path) => (path ? openerApi.openPath(path) : Promise.reject(new Error(t("legal.docs.no_notices")))))
      .catch((e: unknown) => setError(messageOf(e)));
  };
  return (
    <>
      <a
        {...attrs}
        className="qn-legal__link"
        href="#"
        data-legal-notices-link=""
        onClick={(e) => {
          e.preventDefault();
          open();
        }}
      >
        {children}
      </a>
      {error ? (
        <span className="qn-legal__address qn-legal__danger" data-legal-notices-error="">
          {error}
        </span>
      ) : null}
    </>
  );
}

/** A document's link: the notices from the program's folder, every other document from the site. */
export function LegalDocLink({ doc, children, attrs }: { doc: string; children: ReactNode; attrs?: Readonly<Record<`data-${string}`, string>> }) {
  if (doc === "third_party") return <NoticesLink attrs={attrs}>{children}</NoticesLink>;
  return (
    <LegalLink href={legalDocUrl(doc)} attrs={attrs}>
      {children}
    </LegalLink>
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
