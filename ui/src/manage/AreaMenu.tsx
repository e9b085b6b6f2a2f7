// The manage area's one context menu: placed at the pointer, kept inside
// the window, closed by any click or scroll elsewhere.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { taskColors } from "../core/colors";
import { statusMenu } from "../core/model/statuses";
import { t } from "../core/texts";

export type MenuItem =
  | { kind?: "item"; label: string; act: () => void; danger?: boolean }
  | { kind: "head"; label: string }
  | { kind: "sep" }
  | { kind: "statuses"; current: string; act: (id: string) => void }
  | { kind: "colors"; current: string | null; act: (colour: string | null) => void }
  | { kind: "timelog"; save: (hours: string, comment: string) => boolean };

export interface MenuState {
  x: number;
  y: number;
  items: MenuItem[];
}

const MENU_W = 190;
const ITEM_H = 38;

/** Keeps the menu inside the window. */
export function clampMenu(x: number, y: number, count: number, w: number = window.innerWidth, h: number = window.innerHeight) {
  return { x: Math.max(0, Math.min(x, w - MENU_W)), y: Math.max(0, Math.min(y, h - ITEM_H * count - 16)) };
}

export function TimeLogInputs({ save, onDone }: { save: (hours: string, comment: string) => boolean; onDone: () => void }) {
  const [hours, setHours] = useState("");
  const [comment, setComment] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const commit = () => {
    if (hours.trim() === "") return;
    if (save(hours, comment ?? "")) onDone();
  };
  const onKey = (e: KeyboardEvent) => {
    e.stopPropagation();
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      commit();
    } else if (e.key === "Escape") onDone();
  };
  return (
    <div className="qm-timelog" data-timelog onClick={(e) => e.stopPropagation()}>
      <input
        ref={field}
        type="text"
        inputMode="decimal"
        placeholder={t("time.hours")}
        value={hours}
        data-timelog-hours
        onChange={(e) => setHours(e.target.value)}
        onKeyDown={onKey}
      />
      {comment === null ? (
        <button type="button" className="qm-btn" title={t("comment.add")} onClick={() => setComment("")}>
          {t("common.comment")}
        </button>
      ) : (
        <input className="qm-timelog__note" placeholder={t("comment.ph")} value={comment} onChange={(e) => setComment(e.target.value)} onKeyDown={onKey} />
      )}
      <button type="button" className="qm-btn" disabled={hours.trim() === ""} data-timelog-ok onClick={commit}>
        {t("common.ok_lc")}
      </button>
    </div>
  );
}

export function AreaMenu({ menu, onClose }: { menu: MenuState; onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const away = (e: Event) => {
      if (box.current && e.target instanceof Node && box.current.contains(e.target)) return;
      onClose();
    };
    const onKey = (e: globalThis.KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("mousedown", away, true);
    window.addEventListener("scroll", away, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("mousedown", away, true);
      window.removeEventListener("scroll", away, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [onClose]);
  const at = clampMenu(menu.x, menu.y, menu.items.length);
  const run = (act: () => void) => () => {
    onClose();
    act();
  };
  return (
    <div ref={box} className="qm-menu" role="menu" data-area-menu style={{ left: at.x, top: at.y }}>
      {menu.items.map((item, i) => {
        switch (item.kind) {
          case "head":
            return <div key={i} className="qm-menu__head">{item.label}</div>;
          case "sep":
            return <div key={i} className="qm-menu__sep" />;
          case "statuses":
            return statusMenu(item.current).map((s) => (
              <button key={`${i}-${s.id}`} type="button" role="menuitem" className="qm-menu__item" data-menu-status={s.id} onClick={run(() => item.act(s.id))}>
                <span className="qm-dot" style={{ background: s.color }} />
                {s.label}
                {s.id === item.current ? " ✓" : ""}
              </button>
            ));
          case "colors":
            return (
              <div key={i} className="qm-menu__swatches">
                {taskColors.map((c) => (
                  <button key={c} type="button" className={c === item.current ? "qm-swatch qm-swatch--on" : "qm-swatch"} style={{ background: c }} aria-label={c} onClick={run(() => item.act(c))} />
                ))}
                <button type="button" className={item.current ? "qm-swatch" : "qm-swatch qm-swatch--on"} title={t("proj.color")} onClick={run(() => item.act(null))}>
                  {t("color.auto_short")}
                </button>
              </div>
            );
          case "timelog":
            return <TimeLogInputs key={i} save={item.save} onDone={onClose} />;
          default:
            return (
              <button key={i} type="button" role="menuitem" className={item.danger ? "qm-menu__item qm-menu__item--danger" : "qm-menu__item"} onClick={run(item.act)}>
                {item.label}
              </button>
            );
        }
      })}
    </div>
  );
}
