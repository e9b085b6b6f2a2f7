// A quick jump to any view of the manage area by typing part of its name.
import { useEffect, useRef, useState } from "react";
import { t } from "../core/texts";
import { KeyCap, hotkeyLabel } from "../frame";
import { isGlobalView } from "./areaModel";

export interface PaletteView {
  id: string;
  label: string;
  on: boolean;
}

export interface ViewPaletteProps {
  views: readonly PaletteView[];
  /** The filtered project's name: the project views are then labelled with it. */
  projectName: string | null;
  onPick(id: string, switchOn: boolean): void;
  onClose(): void;
}

export function paletteEntries(views: readonly PaletteView[], projectName: string | null, query: string): PaletteView[] {
  const q = query.trim().toLowerCase();
  const entries = views.map((v) => {
    if (!projectName || isGlobalView(v.id)) return v;
    return { ...v, label: `${v.label} · ${projectName}`, on: v.on || ["board", "list", "graph"].includes(v.id) };
  });
  const matching = entries.filter((v) => v.label.toLowerCase().includes(q));
  return [...matching.filter((v) => v.on), ...matching.filter((v) => !v.on)];
}

export function ViewPalette({ views, projectName, onPick, onClose }: ViewPaletteProps) {
  const [query, setQuery] = useState("");
  const [at, setAt] = useState(0);
  const box = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  useEffect(() => {
    const away = (e: Event) => e.target instanceof Node && !box.current?.contains(e.target) && onClose();
    window.addEventListener("mousedown", away, true);
    return () => window.removeEventListener("mousedown", away, true);
  }, [onClose]);
  const list = paletteEntries(views, projectName, query);
  const current = list[Math.min(at, list.length - 1)];
  const where = projectName ? t("viewpal.where_proj") : t("viewpal.where_side");
  const pick = (v: PaletteView, hard: boolean) => onPick(v.id, hard && !v.on);
  const section = (on: boolean) => {
    const part = list.filter((v) => v.on === on);
    if (part.length === 0) return null;
    return (
      <div>
        <div className="qm-menu__head">{on ? t("side.views_on") : t("viewpal.off_head")}</div>
        {part.map((v) => (
          <button
            key={v.id}
            type="button"
            className={v === current ? "qm-menu__item qm-menu__item--lit" : "qm-menu__item"}
            data-viewpal-item={v.id}
            onClick={(e) => pick(v, e.ctrlKey || e.metaKey)}
          >
            <span>{v.label}</span>
            {v === current && !v.on && <span className="qm-viewpal__hint">{t("viewpal.off_hint")}</span>}
          </button>
        ))}
      </div>
    );
  };
  return (
    <div ref={box} className="qm-menu qm-viewpal" data-view-palette>
      <div className="qm-viewpal__head">
        <input
          ref={field}
          className="qm-form__input"
          placeholder={t("viewpal.ph")}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setAt(0);
          }}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === "Escape") onClose();
            else if (e.key === "ArrowDown") setAt((i) => Math.min(i + 1, list.length - 1));
            else if (e.key === "ArrowUp") setAt((i) => Math.max(i - 1, 0));
            else if (e.key === "Enter" && current) pick(current, e.ctrlKey || e.metaKey);
          }}
        />
        <KeyCap text={hotkeyLabel("manage.viewPalette")} />
      </div>
      <div className="qm-menu__head">{where}</div>
      {list.length === 0 ? <p className="qm-viewpal__none">{t("viewpal.none")}</p> : (
        <>
          {section(true)}
          {section(false)}
        </>
      )}
    </div>
  );
}
