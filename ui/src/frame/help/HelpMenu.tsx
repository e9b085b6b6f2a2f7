// The help button of the area header and its menu. What each item does is
// the caller's business; the menu only closes itself after a choice.
import { useEffect, useRef, useState } from "react";
import { t, useLanguage } from "../../core/texts";
import { HelpIcon } from "../icons";
import "./HelpMenu.css";

export interface HelpMenuProps {
  /** The label of the shown area, for the area help item. */
  areaLabel: string;
  /** The program's version, shown beside the change log item. */
  version: string;
  onAreaHelp: () => void;
  onKeys: () => void;
  onChanges: () => void;
  /** Brings the first-run wizard back (the caller clears `settings.wizardDone`). */
  onWizard: () => void;
  onSupport: () => void;
  /** Present only while the assistant is available. */
  onAsk?: (() => void) | undefined;
}

interface Item {
  id: string;
  label: string;
  run: () => void;
  hint?: string;
  version?: string;
}

function itemsOf(p: HelpMenuProps): Item[] {
  const items: Item[] = [
    { id: "area", label: t("shell.help.area_named", { v0: p.areaLabel }), hint: "F1", run: p.onAreaHelp },
    { id: "keys", label: t("shell.help.keys"), run: p.onKeys },
    { id: "changes", label: t("set.changes"), version: p.version, run: p.onChanges },
    { id: "wizard", label: t("shell.help.wizard"), run: p.onWizard },
    { id: "support", label: t("shell.help.support"), run: p.onSupport },
  ];
  if (p.onAsk) items.push({ id: "ask", label: t("shell.help.ask"), run: p.onAsk });
  return items;
}

export function HelpMenu(props: HelpMenuProps) {
  useLanguage();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
      button.current?.focus();
    };
    const onPointer = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node | null)) setOpen(false);
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pointerdown", onPointer, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("pointerdown", onPointer, true);
    };
  }, [open]);

  const choose = (item: Item) => {
    setOpen(false);
    item.run();
  };

  return (
    <div className="qn-help" ref={box}>
      <button
        ref={button}
        type="button"
        className={open ? "qn-icon-btn qn-help__btn qn-help__btn--on" : "qn-icon-btn qn-help__btn"}
        title={t("shell.help_tip")}
        aria-label={t("shell.help_tip")}
        aria-haspopup="menu"
        aria-expanded={open}
        data-help-button
        onClick={() => setOpen((v) => !v)}
      >
        <HelpIcon size={18} />
      </button>
      {open && (
        <div className="qn-help__menu" role="menu" aria-label={t("shell.help.head")} data-help-menu>
          <div className="qn-help__head">{t("shell.help.head")}</div>
          {itemsOf(props).map((item) => (
            <button key={item.id} type="button" role="menuitem" className="qn-help__item" data-help-item={item.id} onClick={() => choose(item)}>
              <span className="qn-help__label">{item.label}</span>
              {item.version && <span className="qn-help__version">{item.version}</span>}
              {item.hint && <kbd className="qn-help__hint">{item.hint}</kbd>}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
