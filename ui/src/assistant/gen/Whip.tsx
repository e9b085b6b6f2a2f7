// The "whip" of a reference list: pressed and dragged, it draws a curve from
// the button to the pointer, lights the picture under the pointer, and a
// release over one adds it. Escape, a cancelled pointer or leaving the
// window drop the gesture.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { createPortal } from "react-dom";
import { t } from "../../core/texts";

export interface WhipProps {
  canAdd: boolean;
  max: number;
  /** The item under a window point, or null; the default reads the board's item marks. */
  pick?: ((x: number, y: number) => string | null) | undefined;
  onAdd: (itemId: string) => void;
  onHover?: ((itemId: string | null) => void) | undefined;
}

/** The board item under a window point, by the marks the board puts on its items. */
export function itemUnder(x: number, y: number): string | null {
  const el = typeof document.elementFromPoint === "function" ? document.elementFromPoint(x, y) : null;
  const owner = el?.closest<HTMLElement>("[data-item]");
  return owner?.dataset.item ?? null;
}

interface Pull {
  from: { x: number; y: number };
  to: { x: number; y: number };
  hit: string | null;
}

/** A curve that sags below the straight line, like a pulled cord. */
export function whipPath(a: { x: number; y: number }, b: { x: number; y: number }): string {
  const sag = Math.min(120, Math.hypot(b.x - a.x, b.y - a.y) * 0.25);
  const mx = (a.x + b.x) / 2;
  const my = Math.max(a.y, b.y) + sag;
  return `M ${a.x} ${a.y} Q ${mx} ${my} ${b.x} ${b.y}`;
}

export function Whip({ canAdd, max, pick = itemUnder, onAdd, onHover }: WhipProps) {
  const [pull, setPull] = useState<Pull | null>(null);
  const live = useRef<Pull | null>(null);
  const hover = useRef<string | null>(null);

  const setHover = (id: string | null) => {
    if (hover.current === id) return;
    hover.current = id;
    onHover?.(id);
  };
  const end = (add: boolean) => {
    const p = live.current;
    live.current = null;
    setPull(null);
    setHover(null);
    if (add && p?.hit) onAdd(p.hit);
  };

  useEffect(() => {
    if (!pull) return;
    const move = (e: PointerEvent) => {
      const p = live.current;
      if (!p) return;
      const hit = pick(e.clientX, e.clientY);
      live.current = { ...p, to: { x: e.clientX, y: e.clientY }, hit };
      setHover(hit);
      setPull(live.current);
    };
    const up = (e: PointerEvent) => e.button === 0 && end(true);
    const cancel = () => end(false);
    const key = (e: KeyboardEvent) => e.key === "Escape" && end(false);
    const out = (e: MouseEvent) => e.relatedTarget === null && end(false);
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", cancel);
    window.addEventListener("keydown", key, true);
    document.addEventListener("mouseout", out);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", cancel);
      window.removeEventListener("keydown", key, true);
      document.removeEventListener("mouseout", out);
    };
  }, [pull !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  const start = (e: ReactPointerEvent<HTMLButtonElement>) => {
    if (e.button !== 0 || !canAdd) return;
    e.preventDefault();
    e.stopPropagation();
    const r = e.currentTarget.getBoundingClientRect();
    const from = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    live.current = { from, to: { x: e.clientX, y: e.clientY }, hit: null };
    setPull(live.current);
  };

  return (
    <>
      <button
        type="button"
        className={`qn-neuro__whip${pull ? " is-pulling" : ""}`}
        data-neuro-whip={pull ? "pulling" : "idle"}
        aria-disabled={!canAdd}
        title={canAdd ? t("gen.neuro.whip_tip") : t("gen.neuro.whip_full", { v0: max })}
        onPointerDown={start}
      >
        ◎
      </button>
      {pull &&
        createPortal(
          <svg className="qn-neuro__cord" data-neuro-cord={pull.hit ?? ""}>
            <path d={whipPath(pull.from, pull.to)} />
          </svg>,
          document.body,
        )}
    </>
  );
}
