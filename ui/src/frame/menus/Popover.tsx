// A popover at an anchor rectangle: under it, or above it when it does not
// fit below and there is more room above; inside the window, at most 70 % of
// its height and scrolling. A press outside (popover children excepted) or
// Escape closes it.
import { autoUpdate, flip, FloatingPortal, offset, shift, size, useDismiss, useFloating, useInteractions } from "@floating-ui/react";
import { useLayoutEffect, useMemo, type ReactNode } from "react";
import { useEscapeFirst, virtualAt } from "./floating";
import "./menus.css";

export interface AnchorRect {
  left: number;
  top: number;
  bottom: number;
  width?: number;
}

export interface PopoverProps {
  rect: AnchorRect;
  width?: number;
  /** Extra class, e.g. to lift it above a modal window. */
  className?: string | undefined;
  onClose(): void;
  children: ReactNode;
}

const GAP = 4;
const EDGE = 8;

const isPopoverChild = (e: Event): boolean => e.target instanceof Element && e.target.closest("[data-popover-child]") !== null;

export function Popover({ rect, width = 240, className, onClose, children }: PopoverProps) {
  const reference = useMemo(() => virtualAt(rect.left, rect.top, rect.width ?? 0, rect.bottom - rect.top), [rect.left, rect.top, rect.bottom, rect.width]);
  const { refs, floatingStyles, context } = useFloating({
    open: true,
    onOpenChange: (open) => !open && onClose(),
    placement: "bottom-start",
    strategy: "fixed",
    whileElementsMounted: autoUpdate,
    middleware: [
      offset(GAP),
      flip({ fallbackPlacements: ["top-start"], padding: EDGE, fallbackStrategy: "bestFit" }),
      shift({ padding: EDGE, crossAxis: true }),
      size({
        padding: EDGE,
        apply({ availableHeight, elements }) {
          elements.floating.style.maxHeight = `${Math.max(0, Math.min(Math.round(window.innerHeight * 0.7), availableHeight))}px`;
        },
      }),
    ],
  });
  useLayoutEffect(() => refs.setPositionReference(reference), [refs, reference]);
  const dismiss = useDismiss(context, { escapeKey: false, outsidePressEvent: "mousedown", outsidePress: (e) => !isPopoverChild(e) });
  const { getFloatingProps } = useInteractions([dismiss]);
  useEscapeFirst(onClose);
  return (
    <FloatingPortal>
      <div ref={refs.setFloating} className={className ? `qn-popover ${className}` : "qn-popover"} data-popover style={{ ...floatingStyles, width }} {...getFloatingProps()}>
        {children}
      </div>
    </FloatingPortal>
  );
}
