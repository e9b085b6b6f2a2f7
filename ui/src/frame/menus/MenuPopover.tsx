// The dropdown menu anchored to an element. A press outside the anchor and
// the menu, or Escape, closes it.
import { autoUpdate, flip, FloatingPortal, offset, shift, useDismiss, useFloating, useInteractions } from "@floating-ui/react";
import type { ReactNode } from "react";
import { useEscapeFirst } from "./floating";
import "./menus.css";

export interface MenuPopoverProps {
  anchor: Element | null;
  width?: number;
  align?: "start" | "end";
  onClose(): void;
  children: ReactNode;
}

export function MenuPopover({ anchor, width = 220, align = "start", onClose, children }: MenuPopoverProps) {
  const { refs, floatingStyles, context } = useFloating({
    open: true,
    onOpenChange: (open) => !open && onClose(),
    placement: align === "end" ? "bottom-end" : "bottom-start",
    strategy: "fixed",
    elements: { reference: anchor },
    whileElementsMounted: autoUpdate,
    middleware: [offset(4), flip({ padding: 8 }), shift({ padding: 8 })],
  });
  const dismiss = useDismiss(context, { escapeKey: false, outsidePressEvent: "mousedown" });
  const { getFloatingProps } = useInteractions([dismiss]);
  useEscapeFirst(onClose);
  return (
    <FloatingPortal>
      <div ref={refs.setFloating} className="qn-menu" role="menu" data-menu-popover style={{ ...floatingStyles, width }} {...getFloatingProps()}>
        {children}
      </div>
    </FloatingPortal>
  );
}

export interface MenuItemProps {
  icon?: ReactNode;
  label: ReactNode;
  hint?: string;
  onClick(): void;
  marker?: Record<string, string>;
}

export function MenuItem({ icon, label, hint, onClick, marker }: MenuItemProps) {
  return (
    <button type="button" role="menuitem" className="qn-menu__item" onClick={onClick} {...marker}>
      {icon !== undefined && <span className="qn-menu__icon">{icon}</span>}
      <span className="qn-menu__label">{label}</span>
      {hint && <span className="qn-menu__hint">{hint}</span>}
    </button>
  );
}

export const MenuSeparator = () => <div className="qn-menu__sep" role="separator" />;

export const MenuHeading = ({ children }: { children: ReactNode }) => <div className="qn-menu__head">{children}</div>;
