// One entry of a work menu: its label, an optional key and a hint line below.
import type { ReactNode } from "react";

export interface WorkMenuItemProps {
  label: ReactNode;
  hint?: string | null;
  keys?: string;
  onClick: () => void;
  marker?: Record<string, string>;
}

export function WorkMenuItem({ label, hint, keys, onClick, marker }: WorkMenuItemProps) {
  return (
    <button type="button" role="menuitem" className="qn-menu__item" style={{ flexDirection: "column", alignItems: "stretch", gap: 1 }} onClick={onClick} {...marker}>
      <span style={{ display: "flex" }}>
        <span className="qn-menu__label">{label}</span>
        {keys ? <span className="qn-workmenu__key">{keys}</span> : null}
      </span>
      {hint ? <span className="qn-menu__hint" style={{ overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{hint}</span> : null}
    </button>
  );
}

export const QUICK_SAVE_KEYS = "Ctrl+Shift+S";
