// A context menu at a pointer position, kept inside the window. A press
// outside it or Escape closes it.
import { flip, offset, shift, useDismiss, useFloating, useInteractions } from "@floating-ui/react";
import { useLayoutEffect, useMemo, type ReactNode } from "react";
import { useEscapeFirst, virtualAt } from "./floating";
import "./menus.css";

export interface ContextMenuProps {
  x: number;
  y: number;
  width?: number;
  onClose(): void;
  children: ReactNode;
  className?: string;
  /** Extra attributes for the menu box (markers). */
  marker?: Record<string, string>;
}

export function ContextMenu({ x, y, width = 236, onClose, children, className, marker }: ContextMenuProps) {
  const reference = useMemo(() => virtualAt(x, y), [x, y]);
  const { refs, floatingStyles, context } = useFloating({
    open: true,
    onOpenChange: (open) => !open && onClose(),
    placement: "bottom-start",
    strategy: "fixed",
    middleware: [offset(0), flip({ padding: 4, crossAxis: false }), shift({ padding: 4, crossAxis: true })],
  });
  useLayoutEffect(() => refs.setPositionReference(reference), [refs, reference]);
  const dismiss = useDismiss(context, { escapeKey: false, outsidePressEvent: "mousedown" });
  const { getFloatingProps } = useInteractions([dismiss]);
  useEscapeFirst(onClose);
  return (
    <div
      ref={refs.setFloating}
      className={className ? `qn-menu ${className}` : "qn-menu"}
      role="menu"
      data-context-menu
      {...marker}
      style={{ ...floatingStyles, width }}
      {...getFloatingProps()}
    >
      {children}
    </div>
  );
}

export interface ContextMenuItemProps {
  label: ReactNode;
  hint?: string;
  danger?: boolean;
  disabled?: boolean;
  lit?: boolean;
  onClick(): void;
  marker?: Record<string, string>;
}

export function ContextMenuItem({ label, hint, danger, disabled, lit, onClick, marker }: ContextMenuItemProps) {
  const cls = ["qn-menu__item", danger ? "qn-menu__item--danger" : "", lit ? "qn-menu__item--lit" : ""].filter(Boolean).join(" ");
  return (
    <button type="button" role="menuitem" className={cls} disabled={disabled} onClick={onClick} {...marker}>
      <span className="qn-menu__label">{label}</span>
      {hint && <span className="qn-menu__hint">{hint}</span>}
    </button>
  );
}

export const ContextMenuSeparator = () => <div className="qn-menu__sep" role="separator" />;

export const ContextMenuHeading = ({ children }: { children: ReactNode }) => <div className="qn-menu__head">{children}</div>;
