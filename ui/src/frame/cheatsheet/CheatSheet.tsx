import { Fragment, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from "react";
import { t, translate } from "../../core/texts";
import { isMac } from "../../core/hotkeys";
import { type CheatArea, filterGroups, sheetGroups } from "./contents";
import { keyCaps } from "./keycaps";
import "./CheatSheet.css";

export interface CheatSheetProps {
  /** "management", "edit", "notes", "ae" for the editor's layered layout, or another area id. */
  area: CheatArea;
  /** The manage area's current view; "graph" adds the tree groups. */
  view?: string;
  /** Labels of the enabled areas, in switcher order. */
  areaLabels?: readonly string[];
  onClose: () => void;
}

const PILL_KEYS: Readonly<Record<string, string>> = {
  management: "area.manage",
  edit: "area.edit",
  notes: "area.notes",
  ae: "hk.area.ae",
};

function defaultAreaLabels(): string[] {
  return [t("area.manage"), t("area.notes"), t("area.canvas"), t("area.edit"), "3D", t("area.review")];
}

function useLanguageTick(): number {
  const [tick, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    window.addEventListener("qn-lang", bump);
    return () => window.removeEventListener("qn-lang", bump);
  }, []);
  return tick;
}

function Keys({ text, mac }: { text: string; mac: boolean }) {
  const alts = keyCaps(text, mac);
  return (
    <span className="cheats__keys">
      {alts.map((alt, i) => (
        <Fragment key={i}>
          {i > 0 && <span className="cheats__or">/</span>}
          {alt.caps === null ? (
            <em className="cheats__text">{alt.text}</em>
          ) : (
            <span className="cheats__alt">
              {alt.caps.map((cap, j) => (
                <kbd key={j} className={cap.modifier ? "cheats__cap cheats__cap--mod" : "cheats__cap"}>
                  {cap.text}
                </kbd>
              ))}
            </span>
          )}
        </Fragment>
      ))}
    </span>
  );
}

export function CheatSheet({ area, view, areaLabels, onClose }: CheatSheetProps) {
  const lang = useLanguageTick();
  const [query, setQuery] = useState("");
  const search = useRef<HTMLInputElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const mac = isMac();

  const labels = areaLabels ?? defaultAreaLabels();
  const labelsKey = labels.join("\u0000");
  const groups = useMemo(
    () => sheetGroups(view === undefined ? { area, areaLabels: labels, mac } : { area, view, areaLabels: labels, mac }),
    [area, view, labelsKey, mac, lang],
  );
  const shown = filterGroups(groups, query);

  // With the sheet's first commit, not after its paint: an Escape pressed as
  // soon as it shows closes it.
  useLayoutEffect(() => {
    search.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" && e.code !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      closeRef.current();
    };
    window.addEventListener("keydown", onKey, { capture: true });
    return () => window.removeEventListener("keydown", onKey, { capture: true });
  }, []);

  const pill = PILL_KEYS[area];
  return (
    <div
      className="cheats"
      role="presentation"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        className={groups.length > 3 ? "cheats__box cheats__box--wide" : "cheats__box"}
        role="dialog"
        aria-modal="true"
        aria-label={t("shortcuts.title")}
        data-cheat-sheet=""
      >
        <header className="cheats__head">
          <h2 className="cheats__title">{t("shortcuts.title")}</h2>
          {pill !== undefined && <span className="cheats__pill">{t(pill)}</span>}
          <input
            ref={search}
            className="cheats__search"
            type="search"
            value={query}
            placeholder={t("cheats.search")}
            aria-label={t("cheats.search")}
            onChange={(e) => setQuery(e.target.value)}
          />
          <button type="button" className="cheats__close" title={t("win.close")} aria-label={t("win.close")} onClick={onClose}>
            ✕
          </button>
        </header>
        <div className="cheats__body">
          {shown.length === 0 ? (
            <p className="cheats__nothing">{translate("cheats.nothing", { v0: query })}</p>
          ) : (
            <div className="cheats__columns">
              {shown.map((g) => (
                <section key={g.id} className="cheats__group" data-cheat-group={g.id}>
                  <h3 className="cheats__group-title">
                    <span className="cheats__icon" aria-hidden="true">
                      {g.icon}
                    </span>
                    {g.title}
                  </h3>
                  {g.note !== undefined && <p className="cheats__note">{g.note}</p>}
                  <ul className="cheats__rows">
                    {g.rows.map((r, i) => (
                      <li key={i} className="cheats__row">
                        <Keys text={r.keys} mac={mac} />
                        <span className="cheats__desc">{r.desc}</span>
                      </li>
                    ))}
                  </ul>
                </section>
              ))}
            </div>
          )}
        </div>
        <footer className="cheats__foot">{t("shortcuts.note")}</footer>
      </div>
    </div>
  );
}
