// The row above the dock: in the timeline mode "Панели" and "Раскладка", in
// the composition mode the workspaces with save, reset and delete.
import { useEffect, useReducer, useRef, useState } from "react";
import { t, translate, useLanguage } from "../../core/texts";
import { confirmDialog, registerAeCommands } from "../../frame";
import { CUT_PANELS, panelHintKey, panelTitleKey } from "./catalogue";
import { DOCK_CHANGED, type DockController } from "./controller";
import { freeName } from "./stored";
import { WORKSPACES } from "./workspaces";

/** Asks a dock's row to open one of its menus (the header's "more" menu does). */
export const OPEN_DOCK_MENU = "qn-dock-open-menu";

type Menu = "panels" | "layouts" | "ws" | null;

function useDockVersion(): void {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    window.addEventListener(DOCK_CHANGED, bump);
    window.addEventListener("qn-panel-prefs", bump);
    return () => (window.removeEventListener(DOCK_CHANGED, bump), window.removeEventListener("qn-panel-prefs", bump));
  }, []);
}

function NameField({ label, base, taken, hint, onSave }: { label: string; base: string; taken: string[]; hint?: string; onSave: (name: string) => void }) {
  const [name, setName] = useState(() => freeName(base, taken));
  return (
    <form
      className="qn-dock__name"
      onSubmit={(e) => {
        e.preventDefault();
        if (name.trim()) onSave(name.trim());
      }}
    >
      <input aria-label={label} placeholder={label} data-dock-name value={name} onChange={(e) => setName(e.target.value)} />
      <button type="submit" className="qn-comp__btn" data-dock-save>
        {t("editor.dock.save")}
      </button>
      {hint && <p className="qn-dock__note">{hint}</p>}
    </form>
  );
}

export function DockMenus({ controller: c }: { controller: DockController }) {
  useLanguage();
  useDockVersion();
  const [menu, setMenu] = useState<Menu>(null);
  const bar = useRef<HTMLDivElement>(null);
  // A click elsewhere or Escape closes an open menu.
  useEffect(() => {
    if (!menu) return;
    const away = (e: PointerEvent) => !bar.current?.contains(e.target as Node) && setMenu(null);
    const key = (e: KeyboardEvent) => e.key === "Escape" && setMenu(null);
    window.addEventListener("pointerdown", away, true);
    window.addEventListener("keydown", key);
    return () => (window.removeEventListener("pointerdown", away, true), window.removeEventListener("keydown", key));
  }, [menu]);
  useEffect(() => {
    const open = (e: Event) => setMenu((e as CustomEvent<Menu>).detail);
    window.addEventListener(OPEN_DOCK_MENU, open);
    return () => window.removeEventListener(OPEN_DOCK_MENU, open);
  }, []);
  useEffect(() => {
    if (c.mode !== "fx") return;
    return registerAeCommands({
      "ae.wsSave": { run: () => setMenu("ws") },
      "ae.wsReset": { run: () => void resetWorkspace() },
    }, () => bar.current);
  });
  const toggle = (m: Menu) => setMenu(menu === m ? null : m);
  const presets = c.presets();
  const wsTitle = (id: string) => (WORKSPACES.some((w) => w.id === id) ? translate(`editor.dock.ws.${id}`) : (presets.find((p) => p.id === id)?.name ?? id));

  const resetLayout = async () => {
    setMenu(null);
    if (await confirmDialog({ title: translate("editor.dock.reset_q"), message: translate("editor.dock.reset_note"), confirmLabel: translate("editor.dock.reset_ok"), tone: "accent" })) c.reset();
  };
  async function resetWorkspace() {
    setMenu(null);
    if (await confirmDialog({ title: translate("editor.dock.ws.reset", { v0: wsTitle(c.workspace()) }), message: translate("editor.dock.ws.reset_note"), confirmLabel: translate("editor.dock.reset_ok"), tone: "accent" })) c.reset();
  }
  const removePreset = async (id: string, name: string) => {
    setMenu(null);
    const fx = c.mode === "fx";
    const ok = await confirmDialog({
      title: translate(fx ? "editor.dock.ws.delete_q" : "editor.dock.delete_q", { v0: name }),
      message: translate(fx ? "editor.dock.ws.delete_note" : "editor.dock.delete_note"),
      tone: "danger",
    });
    if (ok) c.deletePreset(id);
  };

  return (
    <div ref={bar} className="qn-dock__bar" data-dock-bar title={t("editor.dock.drag_hint")}>
      {c.mode === "cut" ? (
        <>
          <button type="button" className="qn-dock__btn" data-dock-menu-button="panels" title={t("editor.dock.panels_tip")} onClick={() => toggle("panels")}>
            {t("editor.dock.panels")}
          </button>
          <button type="button" className="qn-dock__btn" data-dock-menu-button="layouts" title={t("editor.dock.layouts_tip")} onClick={() => toggle("layouts")}>
            {t("editor.dock.layouts")}
          </button>
        </>
      ) : (
        <button type="button" className="qn-dock__btn" data-dock-menu-button="ws" onClick={() => toggle("ws")}>
          {t("editor.dock.ws.title")}: {wsTitle(c.workspace())}
        </button>
      )}
      {menu === "panels" && (
        <div className="qn-dock__menu" data-dock-menu="panels">
          {CUT_PANELS.map((p) => (
            <button key={p.id} type="button" className="qn-dock__item" data-dock-item={p.id} data-checked={c.isOpen(p.id) ? "" : undefined} onClick={() => c.toggle(p.id)}>
              <span className="qn-dock__check">{c.isOpen(p.id) ? "✓" : ""}</span>
              <span className="qn-dock__label">{t(panelTitleKey("cut", p.id))}</span>
              <span className="qn-dock__hint">{t(panelHintKey(p.id))}</span>
            </button>
          ))}
          <p className="qn-dock__note">{t("editor.dock.panels_note")}</p>
        </div>
      )}
      {menu === "layouts" && (
        <div className="qn-dock__menu" data-dock-menu="layouts">
          <button type="button" className="qn-dock__item" data-dock-reset onClick={() => void resetLayout()}>
            <span className="qn-dock__label">{t("editor.dock.reset")}</span>
          </button>
          {presets.length > 0 && <div className="qn-dock__sep" />}
          {presets.map((p) => (
            <div key={p.id} className="qn-dock__row">
              <button type="button" className="qn-dock__item" data-dock-preset={p.name} onClick={() => (c.applyPreset(p.id), setMenu(null))}>
                <span className="qn-dock__check">{p.id === c.activePreset() ? "●" : ""}</span>
                <span className="qn-dock__label">{p.name}</span>
              </button>
              <button type="button" className="qn-dock__del" data-dock-preset-delete={p.name} title={translate("editor.dock.delete_q", { v0: p.name })} onClick={() => void removePreset(p.id, p.name)}>
                ×
              </button>
            </div>
          ))}
          <div className="qn-dock__sep" />
          <NameField label={translate("editor.dock.name")} base={translate("editor.dock.name_default")} taken={presets.map((p) => p.name)} hint={translate("editor.dock.save_note")} onSave={(name) => (c.savePreset(name), setMenu(null))} />
        </div>
      )}
      {menu === "ws" && (
        <div className="qn-dock__menu" data-dock-menu="ws">
          {[...WORKSPACES.map((w) => ({ id: w.id, own: false })), ...presets.map((p) => ({ id: p.id, own: true }))].map((w) => (
            <div key={w.id} className="qn-dock__row">
              <button type="button" className="qn-dock__item" data-dock-ws={w.id} onClick={() => (c.chooseWorkspace(w.id), setMenu(null))}>
                <span className="qn-dock__check">{c.workspace() === w.id ? "●" : ""}</span>
                <span className="qn-dock__label">{wsTitle(w.id)}</span>
              </button>
              {w.own && (
                <button type="button" className="qn-dock__del" data-dock-ws-delete={w.id} title={translate("editor.dock.ws.delete")} onClick={() => void removePreset(w.id, wsTitle(w.id))}>
                  ×
                </button>
              )}
            </div>
          ))}
          <div className="qn-dock__sep" />
          <button type="button" className="qn-dock__item" data-dock-ws-reset onClick={() => void resetWorkspace()}>
            <span className="qn-dock__label">{t("editor.dock.ws.reset", { v0: wsTitle(c.workspace()) })}</span>
          </button>
          <p className="qn-dock__note">{t("editor.dock.ws.save")}</p>
          <NameField label={translate("editor.dock.ws.name")} base={translate("editor.dock.ws.name_default")} taken={presets.map((p) => p.name)} onSave={(name) => (c.savePreset(name), setMenu(null))} />
        </div>
      )}
    </div>
  );
}
