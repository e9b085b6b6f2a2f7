// A small pop-up menu at a point: a header line, items and separators;
// Escape, a click elsewhere or choosing an item closes it.
import { useEffect, useRef } from "react";

export type MenuEntry = "-" | { label: string; danger?: boolean; disabled?: boolean; attr?: string; onClick: () => void };

export interface ContextMenuProps {
  at: { x: number; y: number };
  header?: string | undefined;
  items: MenuEntry[];
  width?: number;
  onClose: () => void;
}

export function ContextMenu({ at, header, items, width = 236, onClose }: ContextMenuProps) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const away = (e: PointerEvent) => !box.current?.contains(e.target as Node) && onClose();
    const key = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("pointerdown", away, true);
    window.addEventListener("keydown", key);
    return () => {
      window.removeEventListener("pointerdown", away, true);
      window.removeEventListener("keydown", key);
    };
  }, [onClose]);
  const left = Math.min(at.x, window.innerWidth - width - 8);
  return (
    <div ref={box} className="qn-cmenu" role="menu" style={{ left, top: at.y, width }} data-context-menu>
      {header && <div className="qn-cmenu__head">{header}</div>}
      {items.map((item, i) =>
        item === "-" ? (
          <div key={i} className="qn-cmenu__sep" />
        ) : (
          <button
            key={i}
            type="button"
            role="menuitem"
            className="qn-cmenu__item"
            data-danger={item.danger ? "" : undefined}
            data-menu-item={item.attr}
            disabled={item.disabled}
            onClick={() => {
              onClose();
              item.onClick();
            }}
          >
            {item.label}
          </button>
        ),
      )}
    </div>
  );
}
