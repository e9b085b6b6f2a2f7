// The top of the work interface: the area switcher and the shared tab strip,
// the manage area (always mounted, only hidden) and the active document area,
// each in its own crash boundary, plus the palette, cheat sheet and quick add.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Area, KestrixDocument, Rec, WorkspaceTab } from "../../core/model/types";
import { getUiPrefs, loadUiPrefs, migrateLocalUiPrefs, patchUiPrefs, recentCommands, setUiPrefsWriter } from "../../core/settings/ui";
import type { AppStore } from "../../core/store/appStore";
import { useSlice } from "../../core/store/observable";
import { t, translate } from "../../core/texts";
import { CheatSheet, shouldToggleCheats } from "../cheatsheet";
import { DocumentStatus } from "../DocumentStatus";
import { installAeKeyListener, setHotkeyOverrides } from "../hotkeys";
import { Palette, togglePalette, type PaletteContext } from "../palette";
import { QuickAdd, newTaskFromPhrase } from "../quickadd";
import { installReactions } from "../gates/reactions";
import { AREAS, areaInfo, areaLabel, enabledAreas, shownArea } from "./areas";
import { CrashBoundary } from "./CrashBoundary";
import { endsRestore, rootKey } from "./keys";
import { closeTab, pruneTabs, selectTab, shownTabs, TAB_ICON, tabLabel, withOverview } from "./tabs";
import { notify, toast } from "../notices";
import { TITLEBAR_HEIGHT, useTitleBarHidden } from "../titlebar";
import "./Root.css";

type Restore = (doc: KestrixDocument) => KestrixDocument;

const withActive = (doc: KestrixDocument, area: Area): KestrixDocument => ({
  ...doc,
  workspaces: { ...doc.workspaces, active: area },
});

/** Keeps the stored tabs sound: the overview tab present, tabs of gone objects dropped, the shown area written back. */
export function settleWorkspaces(doc: KestrixDocument): KestrixDocument {
  let next = pruneTabs(doc);
  const docs = withOverview(next.workspaces.docs);
  if (docs !== next.workspaces.docs) next = { ...next, workspaces: { ...next.workspaces, docs } };
  const area = shownArea(next);
  return next.workspaces.active === area ? next : withActive(next, area);
}

function AreaContent({ area, doc, tab }: { area: Area; doc: KestrixDocument; tab: WorkspaceTab | null }) {
  const info = areaInfo(area);
  return (
    <div className="qn-area__empty" data-area-empty={area}>
      <div className="qn-area__glyph" aria-hidden="true">
        {info.icon}
      </div>
      <h2 className="qn-area__title">{tab ? tabLabel(doc, tab) : areaLabel(area)}</h2>
      <p className="qn-area__hint">{t(tab || !info.empty ? "gate.empty.soon" : info.empty)}</p>
    </div>
  );
}

export interface AppRootProps {
  store: AppStore;
  root: string;
  /** Renders the content of a document area; the built-in empty state otherwise. Tests use it. */
  renderArea?: (area: Area, tab: WorkspaceTab | null) => React.ReactNode;
}

export function AppRoot({ store, root, renderArea }: AppRootProps) {
  const doc = useSlice(store, (s) => s.data);
  const barHidden = useTitleBarHidden();
  const [restore, setRestore] = useState<Restore | null>(null);
  const [cheats, setCheats] = useState(false);
  const [quickAdd, setQuickAdd] = useState<string | null>(null);
  const restoreRef = useRef(restore);
  restoreRef.current = restore;

  const change = useCallback(
    (make: (d: KestrixDocument) => KestrixDocument) => {
      const current = store.getState().data;
      if (!current) return;
      const next = make(current);
      if (next !== current) store.getState().persist(next);
    },
    [store],
  );

  // Hotkeys and layout preferences live in the document.
  setHotkeyOverrides(doc?.settings.hotkeys);
  const uiLoaded = useRef(false);
  useEffect(() => {
    if (!doc || uiLoaded.current) return;
    uiLoaded.current = true;
    loadUiPrefs(doc.settings.ui);
    const old = migrateLocalUiPrefs();
    setUiPrefsWriter((prefs) => change((d) => ({ ...d, settings: { ...d.settings, ui: prefs } })));
    if (old) patchUiPrefs(old);
    installAeKeyListener();
  }, [doc, change]);
  useEffect(() => () => setUiPrefsWriter(null), []);

  useEffect(() => {
    if (doc) change(settleWorkspaces);
  }, [doc, change]);

  useEffect(
    () =>
      installReactions({
        openPath: () => Promise.reject(new Error(t("gate.open_unavailable"))),
        openQuickAdd: () => setQuickAdd(""),
        note: (text) => notify(text, "error"),
      }),
    [],
  );

  const enabled = enabledAreas(doc?.settings);
  const area = shownArea(doc);
  const ws = doc?.workspaces.docs ?? null;
  const tabs = ws ? shownTabs(ws, area) : [];
  const activeTab = tabs.find((x) => x.id === ws?.activeTabId) ?? null;

  const switchArea = useCallback((next: Area) => change((d) => (d.workspaces.active === next ? d : withActive(d, next))), [change]);

  const runRestore = useCallback(() => {
    const back = restoreRef.current;
    if (!back) return;
    setRestore(null);
    change(back);
  }, [change]);

  const close = (id: string) => {
    const current = store.getState().data;
    if (!current) return;
    const closed = closeTab(current, id);
    if (!closed.tab) return;
    const label = tabLabel(current, closed.tab);
    store.getState().persist(closed.doc);
    setRestore(() => closed.restore);
    if (closed.restore) toast(translate("tab.closed", { v0: label }), { label: t("tab.restore"), run: runRestore });
  };

  const stateRef = useRef({ area, enabled, tabs });
  stateRef.current = { area, enabled, tabs };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const { area: a, enabled: on, tabs: shown } = stateRef.current;
      if (shouldToggleCheats(e, a)) {
        e.preventDefault();
        setCheats((v) => !v);
        return;
      }
      const action = rootKey(e, { area: a, canRestore: restoreRef.current !== null });
      if (restoreRef.current && endsRestore(e)) setRestore(null);
      if (!action) return;
      if (action.kind === "palette") togglePalette();
      else if (action.kind === "area") {
        const target = on[action.index];
        if (!target) return;
        switchArea(target);
      } else if (action.kind === "tab") {
        const target = shown[action.index];
        if (!target) return;
        change((d) => selectTab(d, target.id));
      } else runRestore();
      e.preventDefault();
    };
    const onPointer = () => setRestore(null);
    window.addEventListener("keydown", onKey);
    window.addEventListener("pointerdown", onPointer, true);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("pointerdown", onPointer, true);
    };
  }, [change, switchArea, runRestore]);

  const paletteContext = (): PaletteContext => {
    const d = store.getState().data;
    return {
      doc: d ?? {},
      history: recentCommands(),
      areas: enabledAreas(d?.settings).map((id) => ({ id, label: areaLabel(id) })),
      currentArea: shownArea(d),
      hints: {},
      actions: {
        switchArea: (id) => AREAS.some((x) => x.id === id) && switchArea(id as Area),
        openQuickAdd: (text) => setQuickAdd(text ?? ""),
        newProject: () => undefined,
        openHelp: () => setCheats(true),
        openCheats: () => setCheats(true),
        openChangelog: () => undefined,
        openSettings: (place) => window.dispatchEvent(new CustomEvent("qn-open-settings", { detail: { cat: place } })),
        runItem: (item) => window.dispatchEvent(new CustomEvent("qn-run-command", { detail: item })),
        openPage: (pageId) => window.dispatchEvent(new CustomEvent("qn-open-page", { detail: { pageId } })),
      },
    };
  };

  const escapeTo = enabled.includes("manage") ? "manage" : enabled.find((x) => x !== area);

  return (
    <div
      className="qn-root"
      data-root-area={area}
      style={{ top: barHidden ? "var(--qn-banner, 0px)" : `calc(${TITLEBAR_HEIGHT}px + var(--qn-banner, 0px))` }}
    >
      <header className="qn-header">
        {enabled.length >= 2 && (
          <>
            <nav className="qn-plate" data-area-plate aria-label={t("area.plate_label")}>
              {enabled.map((id, i) => (
                <button
                  key={id}
                  type="button"
                  data-area-btn={id}
                  className={id === area ? "qn-plate__btn qn-plate__btn--on" : "qn-plate__btn"}
                  aria-pressed={id === area}
                  title={translate("area.switch_tip", { v0: areaLabel(id), v1: i + 1 })}
                  onClick={() => switchArea(id)}
                >
                  <span aria-hidden="true">{areaInfo(id).icon}</span> {areaLabel(id)}
                </button>
              ))}
            </nav>
            <span className="qn-header__divider" aria-hidden="true" />
          </>
        )}
        {area !== "manage" && doc && (
          <div className="qn-tabs" role="tablist" aria-label={t("tab.strip_label")}>
            {tabs.map((tab) => {
              const pinned = tab.kind === "overview";
              const on = tab.id === activeTab?.id;
              return (
                <div
                  key={tab.id}
                  role="tab"
                  aria-selected={on}
                  data-tab={tab.id}
                  className={on ? "qn-tab qn-tab--on" : "qn-tab"}
                  title={t(pinned ? "tab.tip_pinned" : tab.kind === "space" ? "tab.tip_rename_drag" : "tab.tip_drag_close")}
                  onClick={() => change((d) => selectTab(d, tab.id))}
                  onAuxClick={(e) => e.button === 1 && !pinned && close(tab.id)}
                >
                  <span className="qn-tab__icon" aria-hidden="true">
                    {TAB_ICON[tab.kind]}
                  </span>
                  <span className="qn-tab__label">{tabLabel(doc, tab)}</span>
                  {!pinned && (
                    <button
                      type="button"
                      className="qn-tab__close"
                      aria-label={t("tab.close")}
                      data-tab-close={tab.id}
                      onClick={(e) => {
                        e.stopPropagation();
                        close(tab.id);
                      }}
                    >
                      ×
                    </button>
                  )}
                </div>
              );
            })}
          </div>
        )}
        <span className="qn-header__spacer" />
        <button type="button" className="qn-icon-btn" title={t("gate.palette_tip")} data-open-palette onClick={() => togglePalette()}>
          ⌘
        </button>
        <button type="button" className="qn-icon-btn" title={t("shell.help_tip")} onClick={() => setCheats(true)}>
          ?
        </button>
        <button
          type="button"
          className="qn-icon-btn"
          title={t("gate.settings_tip")}
          onClick={() => window.dispatchEvent(new CustomEvent("qn-open-settings", { detail: {} }))}
        >
          ⚙
        </button>
      </header>
      <div className="qn-body">
        <div className="qn-area" data-area="manage" hidden={area !== "manage"}>
          <CrashBoundary area="manage" label={areaLabel("manage")} hidden={area !== "manage"}>
            {renderArea ? renderArea("manage", null) : <DocumentStatus store={store} root={root} />}
          </CrashBoundary>
        </div>
        {area !== "manage" && doc && (
          <div className="qn-area" data-area={area}>
            <CrashBoundary
              key={area}
              area={area}
              label={areaLabel(area)}
              escape={escapeTo ? () => switchArea(escapeTo) : undefined}
            >
              {renderArea ? renderArea(area, activeTab) : <AreaContent area={area} doc={doc} tab={activeTab} />}
            </CrashBoundary>
          </div>
        )}
      </div>
      <Palette context={paletteContext} />
      {cheats && (
        <CheatSheet
          area={area === "manage" ? "management" : area}
          areaLabels={enabled.map(areaLabel)}
          onClose={() => setCheats(false)}
        />
      )}
      {quickAdd !== null && doc && (
        <QuickAdd
          initialText={quickAdd}
          projects={(doc.projects as Rec[]).map((p) => ({ id: String(p.id), name: String(p.name ?? ""), color: String(p.color ?? "") }))}
          doc={doc}
          history={Array.isArray(getUiPrefs().quickAddHistory) ? (getUiPrefs().quickAddHistory as string[]) : []}
          onClose={() => setQuickAdd(null)}
          onCreate={(task) => {
            change((d) => ({ ...d, tasks: [...d.tasks, newTaskFromPhrase(task)] }));
            setQuickAdd(null);
          }}
          onRun={(item) => {
            window.dispatchEvent(new CustomEvent("qn-run-command", { detail: item }));
            setQuickAdd(null);
          }}
        />
      )}
    </div>
  );
}
