// The manage area's one context menu: placed at the pointer, kept inside
// the window, closed by any click or scroll elsewhere.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { ContextMenu, ContextMenuHeading, ContextMenuItem, ContextMenuSeparator } from "../frame";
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
  useEffect(() => {
    // Any scroll closes it as well; presses outside and Escape are the menu's own.
    const away = () => onClose();
    window.addEventListener("scroll", away, true);
    return () => window.removeEventListener("scroll", away, true);
  }, [onClose]);
  const at = clampMenu(menu.x, menu.y, menu.items.length);
  const run = (act: () => void) => () => {
    onClose();
    act();
  };
  return (
    <ContextMenu x={at.x} y={at.y} width={MENU_W} onClose={onClose} marker={{ "data-area-menu": "" }}>
      {menu.items.map((item, i) => {
        switch (item.kind) {
          case "head":
            return <ContextMenuHeading key={i}>{item.label}</ContextMenuHeading>;
          case "sep":
            return <ContextMenuSeparator key={i} />;
          case "statuses":
            return statusMenu(item.current).map((s) => (
              <ContextMenuItem
                key={`${i}-${s.id}`}
                lit={s.id === item.current}
                marker={{ "data-menu-status": s.id }}
                label={
                  <>
                    <span className="qm-dot" style={{ background: s.color }} /> {s.label}
                    {s.id === item.current ? " ✓" : ""}
                  </>
                }
                onClick={run(() => item.act(s.id))}
              />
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
            return <ContextMenuItem key={i} label={item.label} {...(item.danger ? { danger: true } : {})} onClick={run(item.act)} />;
        }
      })}
    </ContextMenu>
  );
}
