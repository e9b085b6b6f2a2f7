// The one command palette of every area: a modal search box over commands,
// areas, tasks, pages, files and settings. Most rows hand their item to the
// manage area; the palette itself only closes and runs the action.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { t } from "../../core/texts";
import { buildSections, TABS, type PaletteContext, type PaletteTab } from "./sections";
import "./Palette.css";

export const OPEN_PALETTE_EVENT = "qn-open-palette";

/** Opens the palette on a tab from anywhere. */
export function openPalette(tab: PaletteTab = "all"): void {
  window.dispatchEvent(new CustomEvent(OPEN_PALETTE_EVENT, { detail: { tab } }));
}

let toggleHandle: (() => void) | null = null;
/** For `global.palette`: opens the palette, or closes an open one. */
export function togglePalette(): void {
  if (toggleHandle) toggleHandle();
  else openPalette();
}

let shownNow = false;
/** True while the palette is on screen. */
export function paletteIsOpen(): boolean {
  return shownNow;
}

const asTab = (v: unknown): PaletteTab => (TABS.includes(v as PaletteTab) ? (v as PaletteTab) : "all");

export interface PaletteProps {
  /** Read when the palette opens and on every change. */
  context: () => PaletteContext;
}

export function Palette({ context }: PaletteProps) {
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<PaletteTab>("all");
  const [text, setText] = useState("");
  const [sel, setSel] = useState(0);
  const [, setLang] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const openRef = useRef(false);
  openRef.current = open;
  useEffect(() => {
    shownNow = open;
    return () => {
      shownNow = false;
    };
  }, [open]);

  useEffect(() => {
    const onOpen = (e: Event) => {
      // A new request replaces an open palette.
      setTab(asTab((e as CustomEvent<{ tab?: unknown } | null>).detail?.tab));
      setText("");
      setSel(0);
      setOpen(true);
    };
    const onLang = () => setLang((n) => n + 1);
    window.addEventListener(OPEN_PALETTE_EVENT, onOpen);
    window.addEventListener("qn-lang", onLang);
    toggleHandle = () => {
      if (openRef.current) setOpen(false);
      else onOpen(new CustomEvent(OPEN_PALETTE_EVENT, { detail: { tab: "all" } }));
    };
    return () => {
      window.removeEventListener(OPEN_PALETTE_EVENT, onOpen);
      window.removeEventListener("qn-lang", onLang);
      toggleHandle = null;
    };
  }, []);

  useEffect(() => {
    if (open) input.current?.focus();
  }, [open]);

  const ctx = open ? context() : null;
  const sections = useMemo(() => (ctx ? buildSections(ctx, text, tab) : []), [ctx, text, tab]);
  const rows = sections.flatMap((s) => s.rows);

  useEffect(() => {
    list.current?.querySelector(`[data-pal-idx="${sel}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [sel]);

  if (!open) return null;

  const close = () => setOpen(false);
  const run = (i: number) => {
    const row = rows[i];
    if (!row) return;
    close();
    setTimeout(row.run, 0);
  };
  const changeText = (value: string) => {
    if (value === "/") {
      close();
      setTimeout(() => ctx?.actions.openQuickAdd(), 0);
      return;
    }
    setText(value);
    setSel(0);
  };
  const moveTab = (step: number) => {
    const i = TABS.indexOf(tab);
    setTab(TABS[(i + step + TABS.length) % TABS.length] as PaletteTab);
    setSel(0);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") close();
    else if (e.key === "ArrowDown") setSel((s) => Math.min(s + 1, Math.max(0, rows.length - 1)));
    else if (e.key === "ArrowUp") setSel((s) => Math.max(s - 1, 0));
    else if (e.key === "Enter") run(sel);
    else if (e.key === "Tab") moveTab(e.shiftKey ? -1 : 1);
    else return;
    e.preventDefault();
    e.stopPropagation();
  };

  let idx = 0;
  return (
    <div className="qn-pal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="qn-pal" data-palette="" role="dialog" aria-modal="true" onKeyDown={onKey}>
        <div className="qn-pal-head">
          <span className="qn-pal-icon" aria-hidden="true">⌕</span>
          <input
            ref={input}
            className="qn-pal-input"
            placeholder={t("pal.ph")}
            spellCheck={false}
            value={text}
            onChange={(e) => changeText(e.target.value)}
          />
          <button type="button" className="qn-pal-esc" title={t("pal.close")} onClick={close}>
            Esc
          </button>
        </div>
        <div className="qn-pal-tabs" role="tablist">
          {TABS.map((id) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={id === tab}
              className={id === tab ? "qn-pal-tab on" : "qn-pal-tab"}
              onClick={() => {
                setTab(id);
                setSel(0);
                input.current?.focus();
              }}
            >
              {t(`pal.tab.${id}`)}
            </button>
          ))}
        </div>
        <div className="qn-pal-list" ref={list}>
          {rows.length === 0 && <div className="qn-pal-empty">{t("pal.empty")}</div>}
          {sections.map((section) => (
            <div key={section.id} className="qn-pal-section">
              <div className="qn-pal-h">{t(`pal.h.${section.id}`)}</div>
              {section.rows.map((row) => {
                const i = idx++;
                return (
                  <div
                    key={row.key}
                    data-pal-idx={i}
                    className={`qn-pal-row${i === sel ? " sel" : ""}${row.dim ? " dim" : ""}`}
                    style={row.color ? { borderLeftColor: row.color } : undefined}
                    onMouseEnter={() => setSel(i)}
                    onMouseDown={(e) => e.preventDefault()}
                    onClick={() => run(i)}
                  >
                    <span className="qn-pal-row-icon" aria-hidden="true">{row.icon}</span>
                    <span className="qn-pal-row-label">{row.label}</span>
                    {row.sub && <span className="qn-pal-row-sub">{row.sub}</span>}
                    {row.hint && <kbd className="qn-pal-row-hint">{row.hint}</kbd>}
                  </div>
                );
              })}
            </div>
          ))}
        </div>
        <div className="qn-pal-foot" data-pal-foot="">
          <span><kbd>↑ ↓</kbd> {t("pal.f.pick")}</span>
          <span><kbd>Enter</kbd> {t("pal.f.run")}</span>
          <span><kbd>Tab</kbd> {t("pal.f.tab")}</span>
          <span><kbd>/</kbd> {t("pal.f.quick")}</span>
          <span className="qn-pal-foot-right">{t("pal.f.everywhere")}</span>
        </div>
      </div>
    </div>
  );
}
