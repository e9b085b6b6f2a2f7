// The settings window: search and a two-level menu on the left, the chosen
// item's sections on the right, the program's name and version below.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { logAction } from "../core/actionlog";
import { appVersion } from "../core/app";
import type { KestrixDocument, Rec } from "../core/model/types";
import { openerApi } from "../core/native/opener";
import { machineApi } from "../core/native/shell";
import { t, useLanguage } from "../core/texts";
import { ALL_ITEMS, SETTINGS_GROUPS, groupOfItem, itemOfPlace, resolveItem, searchSettings, shownItems, type SettingsHit } from "./navigation";
import { GroupIcon } from "./groupIcons";
import { groupDot, itemMark, type ItemMark, type MenuState } from "./menuMarks";
import { jumpToLabel } from "./pageJump";
import { SECTION_VIEWS } from "./pages";
import { SettingsHostContext, type SettingsHost } from "./pages/host";
import { sectionsOf } from "./sections";
import { clickVersion } from "./versionClicks";
import { GcalPageContext, type GcalPageHost } from "./pages/GcalSection";
import { requestUpdateCheck } from "./update/updateCheck";
import { helpAreaGuide, helpOpen } from "../support";
import "./SettingsWindow.css";

export interface SettingsWindowProps {
  settings: Rec;
  projects?: readonly unknown[];
  initialCat?: string | null;
  /** A label to bring into view and ring on opening (a palette result). */
  initialFind?: string | undefined;
  trash?: readonly unknown[];
  onChange: (settings: Rec) => void;
  onData: (fn: (doc: KestrixDocument) => KestrixDocument) => void;
  onClose: () => void;
  onMobile?: () => void;
  /** Told the item shown, so a remounted frame can reopen on it. */
  onItem?: (id: string) => void;
  /** The area help opens on. */
  helpArea?: string;
  /** Live marks of the menu; none has a source yet. */
  menuState?: MenuState;
  /** The document, its store and the manage area's actions the pages call. */
  host?: SettingsHost;
  /** The store's calendar sync for the Google Calendar page. */
  gcalHost?: GcalPageHost;
}

const DOT_ATTR = { support: { "data-support-nav-dot": "" }, feedback: { "data-fb-nav-dot": "" } } as const;
const Dot = ({ kind }: { kind: "support" | "feedback" | undefined }) => (kind ? <span className="qs-dot" aria-hidden="true" {...DOT_ATTR[kind]} /> : null);

const NARROW_PX = 760;
const ENGINE_FLAGS_ITEM = "main";

function useNarrow(): boolean {
  const [narrow, setNarrow] = useState(() => window.innerWidth < NARROW_PX);
  useEffect(() => {
    const on = () => setNarrow(window.innerWidth < NARROW_PX);
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  return narrow;
}

function ItemHint({ mark }: { mark: ItemMark }) {
  return (
    <span className={mark.ok ? "qs-item__hint qs-item__hint--ok" : "qs-item__hint"}>
      {mark.hint}
      <Dot kind={mark.dot} />
    </span>
  );
}

export function SettingsWindow(props: SettingsWindowProps) {
  const { settings, initialCat, initialFind, onChange, onData, onClose, onMobile, onItem, helpArea, menuState = {} } = props;
  useLanguage();
  const shown = useMemo(() => shownItems(), []);
  const [itemId, setItemId] = useState(() => resolveItem(initialCat, shown));
  const [query, setQuery] = useState("");
  const [hi, setHi] = useState(0);
  const [jumpLabel, setJumpLabel] = useState<string | null>(initialFind ?? null);
  const [moreOpen, setMoreOpen] = useState(false);
  // Off at every opening.
  const [flags, setFlags] = useState(false);
  const [footNote, setFootNote] = useState<{ text: string; danger: boolean } | null>(null);
  const [version, setVersion] = useState("");
  const clicks = useRef<number[]>([]);
  const search = useRef<HTMLInputElement>(null);
  const page = useRef<HTMLDivElement>(null);
  const narrow = useNarrow();

  useEffect(() => {
    search.current?.focus();
    logAction("app", "ui", "settings.open");
    appVersion().then(setVersion, () => undefined);
    return () => void logAction("app", "ui", "settings.close");
  }, []);

  const item = ALL_ITEMS.find((i) => i.id === itemId) ?? ALL_ITEMS[0]!;
  const group = groupOfItem(item.id);
  const hits = useMemo(() => searchSettings(query, shown), [query, shown]);
  const listed = query.trim().length >= 2;

  const goTo = (id: string) => {
    setItemId(id);
    onItem?.(id);
    setJumpLabel(null);
    page.current?.scrollTo?.({ top: 0 });
  };

  const take = (hit: SettingsHit) => {
    const target = itemOfPlace(hit.entry.cat, hit.entry.tab, hit.entry.sub);
    if (target) goTo(target.id);
    setQuery("");
    setJumpLabel(hit.label);
  };

  useEffect(() => {
    if (jumpLabel && page.current) jumpToLabel(page.current, jumpLabel);
  }, [jumpLabel, itemId]);

  // A place asked for while the window is open (a page's "enter the key", say) is shown here.
  useEffect(() => {
    const on = (e: Event) => {
      const cat = (e as CustomEvent<{ cat?: unknown } | null>).detail?.cat;
      if (typeof cat === "string") goTo(resolveItem(cat, shown));
    };
    window.addEventListener("qn-open-settings", on);
    return () => window.removeEventListener("qn-open-settings", on);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shown]);

  const onSearchKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Escape" && query !== "") {
      e.preventDefault();
      e.stopPropagation();
      setQuery("");
    } else if (listed && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
      e.preventDefault();
      setHi((h) => Math.max(0, Math.min(hits.length - 1, h + (e.key === "ArrowDown" ? 1 : -1))));
    } else if (listed && e.key === "Enter" && hits[hi]) {
      e.preventDefault();
      take(hits[hi]);
    }
  };

  const onVersionClick = () => {
    const next = clickVersion(clicks.current, Date.now());
    clicks.current = next.clicks;
    if (!next.reveal) return;
    setFlags(true);
    goTo(ENGINE_FLAGS_ITEM);
    setJumpLabel(t("engine.flags"));
  };

  const checkUpdates = () => {
    setMoreOpen(false);
    // The card shows the outcome itself, over this window.
    setFootNote(requestUpdateCheck() ? null : { text: t("set.foot.no_updater"), danger: true });
  };

  const openNotices = () => {
    setMoreOpen(false);
    machineApi
      .noticesPath()
      .then((path) => (path ? openerApi.openPath(path) : Promise.reject(new Error(t("set.foot.no_notices")))))
      .then(
        () => setFootNote(null),
        (err: unknown) => setFootNote({ text: err instanceof Error ? err.message : String(err), danger: true }),
      );
  };

  const help = (page: "area" | "whatsnew") => {
    setMoreOpen(false);
    helpOpen(page === "whatsnew" ? "whatsnew" : helpAreaGuide(helpArea));
  };

  const sections = sectionsOf(item, undefined, flags);

  return (
    <div className="qs-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        className="qs-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={t("set.window")}
        data-settings-modal="1"
        // A click on plain text inside keeps the focus in the window, so Escape still reaches it.
        tabIndex={-1}
        onKeyDown={(e) => {
          // The window owns its keys; the areas behind must not see them.
          e.stopPropagation();
          if (e.key === "Escape" && !e.defaultPrevented) {
            e.preventDefault();
            onClose();
          }
        }}
      >
        <nav className="qs-side">
          <div className="qs-search">
            <input
              ref={search}
              className="qs-search__field"
              type="search"
              value={query}
              placeholder={t("set.search")}
              data-set-search
              onChange={(e) => {
                setQuery(e.target.value);
                setHi(0);
              }}
              onKeyDown={onSearchKey}
            />
            <kbd className="qs-search__key">Ctrl ,</kbd>
          </div>
          {listed ? (
            <ul className="qs-results" data-set-results>
              {hits.length === 0 ? <li className="qs-results__none">{t("set.search.none")}</li> : null}
              {hits.map((hit, i) => (
                <li key={`${hit.entry.label}:${hit.entry.cat}:${hit.entry.tab ?? ""}`}>
                  <button type="button" className="qs-result" aria-selected={i === hi} data-set-result={i} onMouseEnter={() => setHi(i)} onClick={() => take(hit)}>
                    <span className="qs-result__place">{hit.place} ›</span>
                    <span className="qs-result__label">{hit.label}</span>
                  </button>
                </li>
              ))}
            </ul>
          ) : (
            <ul className="qs-menu">
              {SETTINGS_GROUPS.map((g) => {
                const items = g.items.filter((i) => shown.has(i.id));
                if (items.length === 0) return null;
                const open = g.id === group?.id;
                return (
                  <li key={g.id}>
                    <button type="button" className="qs-group" data-set-group={g.id} aria-expanded={open} onClick={() => goTo(items[0]!.id)}>
                      <GroupIcon id={g.id} />
                      {t(g.label)}
                      {open ? null : <Dot kind={groupDot(items, menuState)} />}
                    </button>
                    {open ? (
                      <ul>
                        {items.map((i) => (
                          <li key={i.id}>
                            <button
                              type="button"
                              className="qs-item"
                              data-set-item={i.id}
                              aria-current={i.id === item.id ? "page" : undefined}
                              onClick={() => goTo(i.id)}
                            >
                              <span>{t(i.label)}</span>
                              <ItemHint mark={itemMark(i.id, settings, menuState)} />
                            </button>
                          </li>
                        ))}
                      </ul>
                    ) : null}
                  </li>
                );
              })}
            </ul>
          )}
          <footer className="qs-foot">
            <div className="qs-foot__name">
              {t("app.name")}{" "}
              <span className="qs-foot__version" data-app-version={version} onClick={onVersionClick}>
                {version}
              </span>
            </div>
            <button type="button" className="qs-foot__more" aria-expanded={moreOpen} data-set-more onClick={() => setMoreOpen((o) => !o)}>
              {t("set.foot.more")}
            </button>
            {moreOpen ? (
              <div className="qs-foot__menu" role="menu">
                <button type="button" role="menuitem" onClick={checkUpdates}>{t("set.foot.updates")}</button>
                <button type="button" role="menuitem" onClick={() => help("whatsnew")}>{t("set.foot.whatsnew")}</button>
                <button type="button" role="menuitem" onClick={() => help("area")}>
                  {t("set.foot.help")} <kbd>F1</kbd>
                </button>
                <hr />
                <button type="button" role="menuitem" onClick={openNotices}>{t("set.foot.notices")}</button>
              </div>
            ) : null}
            {footNote ? (
              <p className={footNote.danger ? "qs-foot__note qs-foot__note--danger" : "qs-foot__note"} data-set-foot-note>
                {footNote.text}
              </p>
            ) : null}
          </footer>
        </nav>
        <div className="qs-main">
          <header className="qs-head">
            <div className="qs-head__title">
              <span className="qs-head__group">{group ? t(group.label) : ""}</span>
              <span className="qs-head__item">{t(item.label)}</span>
            </div>
            {narrow && onMobile ? (
              <button type="button" className="qs-btn" onClick={onMobile}>
                {t("set.mobile_back")}
              </button>
            ) : null}
            <button type="button" className="qs-close" title={t("set.close")} aria-label={t("set.close")} onClick={onClose}>
              ✕
            </button>
          </header>
          <div className="qs-page" ref={page} data-set-page={item.id}>
            <SettingsHostContext.Provider value={props.host ?? null}>
              <GcalPageContext.Provider value={props.gcalHost ?? null}>
                {sections.map((s) => {
                  const View = SECTION_VIEWS[s.id];
                  return View ? <View key={s.id} settings={settings} onChange={onChange} onData={onData} /> : null;
                })}
              </GcalPageContext.Provider>
            </SettingsHostContext.Provider>
          </div>
        </div>
      </div>
    </div>
  );
}
