// The composition-mode menu bar above the editor's panels: a button per
// menu, each dropping down under it; while one is open, pointing at another
// button opens that one. Only registered commands show.
import { useEffect, useReducer, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useLanguage } from "../../core/texts";
import { aeCommand, aeCommandEnabled, subscribeAeRegistry, useEscapeFirst } from "../../frame";
import { buildMenus, MENUS, registryEnv, type BuiltItem } from "./menuBar";

/** The menus with a button in the bar; the others exist for the commands only. */
const SHOWN = MENUS.filter((m) => !m.hidden);
import "./menuBar.css";

interface Place {
  x: number;
  y: number;
}

function runItem(id: string, close: () => void): void {
  close();
  if (aeCommandEnabled(id)) aeCommand(id)?.run();
}

function Items({ items, at, close, path }: { items: BuiltItem[]; at: Place; close: () => void; path: string }) {
  const [open, setOpen] = useState<{ index: number; at: Place } | null>(null);
  return createPortal(
    <div className="qn-menu qn-aemenu__box" role="menu" data-ae-menu={path} style={{ left: at.x, top: at.y }}>
      {items.map((item, i) => {
        if (item.kind === "separator") return <div key={i} className="qn-menu__sep" role="separator" />;
        if (item.kind === "submenu")
          return (
            <div
              key={i}
              className={`qn-menu__item qn-aemenu__sub${open?.index === i ? " qn-menu__item--lit" : ""}`}
              role="menuitem"
              aria-haspopup="menu"
              data-ae-submenu={item.label}
              onPointerEnter={(e) => {
                const r = e.currentTarget.getBoundingClientRect();
                setOpen({ index: i, at: { x: r.right - 2, y: r.top - 5 } });
              }}
            >
              <span className="qn-aemenu__check" />
              <span className="qn-menu__label">{item.label}</span>
              <span className="qn-menu__hint">▸</span>
              {open?.index === i && <Items items={item.items} at={open.at} close={close} path={`${path}/${item.label}`} />}
            </div>
          );
        return (
          <button
            key={i}
            type="button"
            role="menuitemcheckbox"
            aria-checked={item.checked}
            className="qn-menu__item"
            disabled={item.disabled}
            title={item.reason}
            data-ae-item={item.id}
            onPointerEnter={() => setOpen(null)}
            onClick={() => runItem(item.id, close)}
          >
            <span className="qn-aemenu__check">{item.checked ? "✓" : ""}</span>
            <span className="qn-menu__label">{item.label}</span>
            {item.keys && <span className="qn-menu__hint">{item.keys}</span>}
          </button>
        );
      })}
    </div>,
    document.body,
  );
}

/**
 * `active` while the editor is in composition mode with a composition: the
 * bar then keeps its row even before the commands register, so the dock
 * below is laid out once at its final height rather than again as the bar
 * arrives.
 */
export function MenuBar({ active }: { active: boolean }) {
  useLanguage();
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => subscribeAeRegistry(() => bump()), []);
  const [open, setOpen] = useState<{ id: string; at: Place } | null>(null);
  const bar = useRef<HTMLDivElement>(null);
  const close = () => setOpen(null);
  useEffect(() => {
    if (!open) return;
    // The boxes live in portals: a press inside any of them is not outside.
    const away = (e: MouseEvent) => !(e.target instanceof Element && e.target.closest("[data-ae-menu]")) && !bar.current?.contains(e.target as Node) && setOpen(null);
    window.addEventListener("mousedown", away, true);
    return () => window.removeEventListener("mousedown", away, true);
  }, [open]);
  if (!active) return null;
  const menus = buildMenus(registryEnv, SHOWN);
  // The bar's row while the commands are still to come.
  if (!menus.length)
    return (
      <div className="qn-aemenu" aria-hidden>
        <button type="button" className="qn-aemenu__btn qn-aemenu__btn--held" tabIndex={-1} disabled />
      </div>
    );
  const openAt = (id: string, el: HTMLElement) => {
    const r = el.getBoundingClientRect();
    setOpen({ id, at: { x: r.left, y: r.bottom + 2 } });
  };
  const shown = open && menus.find((m) => m.id === open.id);
  return (
    <div ref={bar} className="qn-aemenu" role="menubar" data-ae-menubar data-open={open?.id}>
      {menus.map((m) => (
        <button
          key={m.id}
          type="button"
          className={`qn-aemenu__btn${open?.id === m.id ? " qn-aemenu__btn--open" : ""}`}
          data-ae-menu-button={m.id}
          aria-expanded={open?.id === m.id}
          onClick={(e) => (open?.id === m.id ? close() : openAt(m.id, e.currentTarget))}
          onPointerEnter={(e) => open && open.id !== m.id && openAt(m.id, e.currentTarget)}
        >
          {m.title}
        </button>
      ))}
      {shown && <Escape onClose={close} />}
      {shown && <Items key={shown.id} items={shown.items} at={open.at} close={close} path={shown.id} />}
    </div>
  );
}

function Escape({ onClose }: { onClose: () => void }) {
  useEscapeFirst(onClose);
  return null;
}
