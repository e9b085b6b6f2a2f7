// The pick whip: drag from the at-sign onto a property row or a layer row
// to take a reference to it. Rows mark themselves with data-qn-prop (the
// parameter) and data-qn-clip, or with data-qn-layer (the clip id).
import { useEffect, useState } from "react";
import { t } from "../../../core/texts";
import type { PickTarget } from "../../../montage/params/references";

/** The row under a drop point, if it is one the pick whip knows. */
export function pickTargetOf(el: Element | null): PickTarget | undefined {
  const row = el?.closest("[data-qn-prop], [data-qn-layer]");
  if (!row) return undefined;
  const param = row.getAttribute("data-qn-prop");
  const clipId = row.getAttribute("data-qn-clip") ?? row.getAttribute("data-qn-layer");
  if (!clipId) return undefined;
  return param ? { kind: "prop", clipId, param } : { kind: "layer", clipId };
}

export function PickWhip({ onDrop }: { onDrop(target: PickTarget): void }) {
  const [dragging, setDragging] = useState(false);
  useEffect(() => {
    if (!dragging) return;
    const up = (e: PointerEvent | MouseEvent) => {
      setDragging(false);
      const under = typeof document.elementFromPoint === "function" ? document.elementFromPoint(e.clientX, e.clientY) : null;
      const target = pickTargetOf(under ?? (e.target instanceof Element ? e.target : null));
      if (target) onDrop(target);
    };
    window.addEventListener("pointerup", up);
    return () => window.removeEventListener("pointerup", up);
  }, [dragging, onDrop]);
  return (
    <button
      type="button"
      className="qn-xfield-whip"
      title={t("ae.expr.whip_tip")}
      aria-label={t("ae.expr.whip_tip")}
      data-dragging={dragging || undefined}
      onPointerDown={(e) => {
        e.preventDefault();
        setDragging(true);
      }}
    >
      @
    </button>
  );
}
