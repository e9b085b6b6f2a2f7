// Where a popover opened from a button is anchored.
import type { AnchorRect } from "../menus/Popover";

export function anchorOf(el: Element | null): AnchorRect {
  const r = el?.getBoundingClientRect();
  return r ? { left: r.left, top: r.top, bottom: r.bottom, width: r.width } : { left: 0, top: 0, bottom: 0 };
}
