// The editor's dock: the mode's panels in a rearrangeable grid, stored 400 ms
// after each change the user makes, with the group chrome, the maximised
// group and the composition mode's window commands.
import { useEffect, useMemo, useRef, useState } from "react";
import { DockviewReact, type DockviewApi, type DockviewReadyEvent, type IDockviewPanelHeaderProps } from "dockview-react";
import "dockview-react/dist/styles/dockview.css";
import { t, translate, useLanguage } from "../../core/texts";
import { aeOwnerShown, isEditableTarget, lastPointer, registerAeCommands, hotkeyMatches, type AeCommand } from "../../frame";
import { SHOW_PANEL_EVENT } from "../commands/panels/layerView";
import { ContextMenu } from "../comps/ContextMenu";
import { updateViewer, useViewerState, viewerStateOf } from "../viewer/viewerState";
import { usePage } from "../usePage";
import { applyChrome } from "./build";
import { panelIdIn, type DockMode } from "./catalogue";
import { DockContext, type DockHost } from "./DockContext";
import { applyStored, DOCK_CHANGED, dockController, type DockController } from "./controller";
import { AE_COMPONENTS, CUT_COMPONENTS, SIDE_TAB_OF } from "./panels";
import { DockMenus } from "./DockMenus";
import { dockMessages } from "./messages";
import { pageOwner } from "../commands/pageOwner";
import "./dock.css";

function Tab({ api }: IDockviewPanelHeaderProps) {
  useLanguage();
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  return (
    <div
      className="qn-dock__tab"
      data-dock-tab={api.id}
      data-side-tab={SIDE_TAB_OF[api.id]}
      // A click that came without a pointer press (the keyboard, a script) brings the panel forward too.
      onClick={() => api.setActive()}
      onContextMenu={(e) => {
        e.preventDefault();
        setAt({ x: e.clientX, y: e.clientY });
      }}
    >
      {api.title}
      {at && (
        <ContextMenu
          at={at}
          header={translate("editor.dock.close_note")}
          items={[{ label: translate("editor.dock.close", { v0: api.title ?? "" }), attr: "dock-close", onClick: () => (api.close(), setAt(null)) }]}
          onClose={() => setAt(null)}
        />
      )}
    </div>
  );
}

function Empty() {
  useLanguage();
  return (
    <div className="qn-dock__empty" data-dock-empty>
      <p>{t("editor.dock.empty")}</p>
      <p>{t("editor.dock.empty_hint")}</p>
    </div>
  );
}

const MAXIMIZE_IDS = ["ae.maximize"];

/** The composition mode's window commands: each toggles its panel. */
function windowCommands(c: DockController): Record<string, AeCommand> {
  const out: Record<string, AeCommand> = {};
  const win: Record<string, string> = {
    winProject: "project", winEffectControls: "effectControls", winComposition: "composition", winTimeline: "timeline", winAudio: "audio",
    winEffects: "effects", winProperties: "properties", winInfo: "info", winPreview: "preview", winCharacter: "character",
    winParagraph: "paragraph", winAlign: "align", winRenderQueue: "renderQueue", winLayer: "layer", winFootage: "footage",
  };
  for (const [cmd, id] of Object.entries(win)) out[`ae.${cmd}`] = { run: () => c.toggle(id), checked: () => c.isOpen(id) };
  out[MAXIMIZE_IDS[0]!] = { run: () => c.maximizeAt(lastPointer()), checked: () => c.maximized() };
  return out;
}

export function Dock({ host, mode }: { host: DockHost; mode: DockMode }) {
  const language = useLanguage();
  const messages = useMemo(() => dockMessages(), [language]);
  usePage(host.page);
  const [api, setApi] = useState<DockviewApi | null>(null);
  const [empty, setEmpty] = useState(false);
  const [maximized, setMaximized] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const controller = useRef<DockController | null>(null);
  const viewer = useViewerState(host.page.key);

  const onReady = (e: DockviewReadyEvent) => {
    const c = dockController(e.api, mode, () => box.current?.getBoundingClientRect());
    controller.current = c;
    applyStored(c);
    setApi(e.api);
  };

  useEffect(() => {
    if (!api) return;
    const c = controller.current!;
    const changed = () => {
      applyChrome(api, mode);
      setEmpty(api.panels.length === 0);
      window.dispatchEvent(new Event(DOCK_CHANGED));
      if (!c.applying && !api.hasMaximizedGroup()) c.schedule();
    };
    changed();
    const subs = [api.onDidLayoutChange(changed), api.onDidAddPanel(changed), api.onDidRemovePanel(changed), api.onDidMaximizedGroupChange(() => {
        const on = api.hasMaximizedGroup();
        setMaximized(on);
        // Sizes given back by the dock itself (Backquote, its own buttons) end the large viewer too.
        if (!on && viewerStateOf(host.page.key).big) updateViewer(host.page.key, { big: false });
      })];
    const show = (e: Event) => {
      const d = (e as CustomEvent<{ pageKey?: string; panel?: string }>).detail;
      const id = d?.pageKey === host.page.key && d.panel ? panelIdIn(mode, d.panel) : null;
      if (id) c.show(id);
    };
    window.addEventListener(SHOW_PANEL_EVENT, show);
    const owner = pageOwner(host.page.key);
    // In the timeline mode "[" and "]" show or hide the project panel and the inspector.
    const key = (e: KeyboardEvent) => {
      if (mode !== "cut" || e.defaultPrevented || isEditableTarget(e.target) || !aeOwnerShown(owner)) return;
      const id = hotkeyMatches(e, "edit.media") ? "media" : hotkeyMatches(e, "edit.inspector") ? "inspector" : null;
      if (!id) return;
      e.preventDefault();
      c.toggle(id);
    };
    window.addEventListener("keydown", key);
    const stopCommands = mode === "fx" && host.page.session.project().activeId ? registerAeCommands(windowCommands(c), owner) : null;
    return () => {
      for (const s of subs) s.dispose();
      window.removeEventListener(SHOW_PANEL_EVENT, show);
      window.removeEventListener("keydown", key);
      stopCommands?.();
      // A change waiting to be stored is stored now rather than lost.
      c.flush();
    };
  }, [api, mode, host.page, host.page.session.project().activeId]);

  // The large viewer (and cinema under it) maximises the viewer's group and gives every size back when it ends.
  const large = viewer.cinema || viewer.big;
  useEffect(() => {
    const c = controller.current;
    if (!api || !c) return;
    const id = mode === "cut" ? "player" : "composition";
    if (large) c.maximize(id);
    else if (c.maximized()) c.restore();
  }, [api, mode, large]);

  const components = mode === "cut" ? CUT_COMPONENTS : AE_COMPONENTS;
  return (
    <DockContext.Provider value={host}>
      <div className="qn-dock" data-dock data-dock-mode={mode} data-dock-empty-area={empty ? "" : undefined} data-dock-maximized={maximized ? "" : undefined}>
        {api && controller.current ? (
          <DockMenus controller={controller.current} />
        ) : (
          // The row's height from the start: the layout built when the dock is ready measures the area it keeps.
          <div className="qn-dock__bar" aria-hidden>
            <button type="button" className="qn-dock__btn qn-dock__btn--held" tabIndex={-1} disabled>
              {"\u00a0"}
            </button>
          </div>
        )}
        <div ref={box} className="qn-dock__area">
          <DockviewReact
            className="dockview-theme-dark qn-dock__view"
            components={components}
            tabComponents={{ tab: Tab }}
            watermarkComponent={Empty}
            onReady={onReady}
            disableFloatingGroups
            singleTabMode={mode === "cut" ? "fullwidth" : "default"}
            dndStrategy="pointer"
            messages={messages}
          />
        </div>
      </div>
    </DockContext.Provider>
  );
}
