// A link that hands its address to the system instead of navigating the page.
import type { CSSProperties, ReactNode } from "react";
import { openerApi } from "../core/native/opener";

export function ExternalLink({ href, children, style }: { href: string; children: ReactNode; style?: CSSProperties }) {
  return (
    <a
      href={href}
      style={style}
      className="qn-extlink"
      onClick={(e) => {
        e.preventDefault();
        void openerApi.openUrl(href).catch(() => undefined);
      }}
    >
      {children}
    </a>
  );
}
