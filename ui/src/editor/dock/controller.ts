// One dock's operations: applying and storing layouts, showing and hiding
// panels, maximising a group, and the saved layouts and workspaces.
import type { DockviewApi } from "dockview-react";
import { isRec, type Rec } from "../../core/model/types";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { applyChrome, buildCut, buildWorkspace, showDockPanel, toggleDockPanel, toggleSlot, hideDockPanel } from "./build";
import { translate } from "../../core/texts";
import { panelIdsOf, panelTitleKey, type DockMode } from "./catalogue";
import { areaOf, type Area } from "./sizes";
import { DOCK_VERSION, newPresetId, presetsOf, pruneLayout, savePreset, storedCutLayout, type Preset } from "./stored";
import { workspaceLayout } from "./workspaceLayout";
import { workspaceOf } from "./workspaces";

const SAVE_DELAY = 400;

/** Told after every change of a dock, for the menus that show its state. */
export const DOCK_CHANGED = "qn-dock-changed";

export interface DockController {
  api: DockviewApi;
  mode: DockMode;
  applying: boolean;
  area(): Area;
  store(): void;
  /** Stores the layout 400 ms after the last change the user made. */
  schedule(): void;
  /** Stores a change still waiting, before another layout replaces it. */
  flush(): void;
  show(id: string): void;
  hide(id: string): void;
  toggle(id: string): void;
  slot(id: string): void;
  isOpen(id: string): boolean;
  reset(): void;
  maximize(id: string): void;
  maximizeAt(point: { x: number; y: number }): void;
  maximized(): boolean;
  restore(): void;
  /** The timeline mode's saved layouts, or the composition mode's user workspaces. */
  presets(): Preset[];
  /** The timeline mode's active saved layout. */
  activePreset(): string | null;
  applyPreset(id: string): void;
  savePreset(name: string): void;
  deletePreset(id: string): void;
  /** The composition mode's active workspace. */
  workspace(): string;
  chooseWorkspace(id: string): void;
  applyWorkspace(id: string): void;
  load(layout: unknown): boolean;
}

const KEY: Record<DockMode, string> = { cut: "editDock", fx: "editDockAe" };
const stored = (mode: DockMode): Rec => (isRec(getUiPrefs()[KEY[mode]]) ? (getUiPrefs()[KEY[mode]] as Rec) : {});
const patch = (mode: DockMode, fields: Rec) => patchUiPrefs({ [KEY[mode]]: { ...stored(mode), ...fields } });

export function dockController(api: DockviewApi, mode: DockMode, rect: () => DOMRect | undefined): DockController {
  const known = panelIdsOf(mode);
  let sizes: Map<string, { width: number; height: number }> | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const c: DockController = {
    applyWorkspace: (id) => applyWorkspace(id),
    load: (layout) => load(layout),
    api,
    mode,
    applying: false,
    area: () => areaOf(rect()?.width, rect()?.height),
    store() {
      const layout = api.toJSON() as unknown as Rec;
      if (mode === "cut") patch(mode, { layout, ver: DOCK_VERSION });
      else patch(mode, { layout, ver: DOCK_VERSION, mods: { ...(stored(mode).mods as Rec), [c.workspace()]: layout } });
    },
    schedule() {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => ((timer = null), c.store()), SAVE_DELAY);
    },
    flush() {
      if (!timer) return;
      clearTimeout(timer);
      timer = null;
      c.store();
    },
    show: (id) => showDockPanel(api, mode, id, c.area()),
    hide: (id) => hideDockPanel(api, id),
    toggle: (id) => toggleDockPanel(api, mode, id, c.area()),
    slot: (id) => toggleSlot(api, mode, id, c.area()),
    isOpen: (id) => !!api.getPanel(id),
    reset() {
      c.flush();
      if (mode === "cut") {
        applying(() => buildCut(api, c.area()));
        patch(mode, { preset: null });
      } else {
        const mods = { ...(stored(mode).mods as Rec) };
        delete mods[c.workspace()];
        patch(mode, { mods });
        applyWorkspace(c.workspace());
      }
      c.store();
    },
    maximize(id) {
      const panel = api.getPanel(id);
      if (!panel || api.hasMaximizedGroup()) return;
      sizes = new Map(api.groups.map((g) => [g.id, { width: g.width, height: g.height }]));
      api.maximizeGroup(panel);
    },
    maximizeAt(point) {
      if (api.hasMaximizedGroup()) return c.restore();
      const el = document.elementFromPoint(point.x, point.y);
      const group = api.groups.find((g) => g.element.contains(el)) ?? api.activeGroup;
      const panel = group?.activePanel;
      if (panel) c.maximize(panel.id);
    },
    maximized: () => api.hasMaximizedGroup(),
    restore() {
      if (api.hasMaximizedGroup()) api.exitMaximizedGroup();
      const before = sizes;
      sizes = null;
      if (before) for (const g of api.groups) before.get(g.id) && g.api.setSize(before.get(g.id)!);
    },
    presets: () => presetsOf(stored(mode)),
    activePreset: () => (typeof stored(mode).preset === "string" ? (stored(mode).preset as string) : null),
    applyPreset(id) {
      const preset = c.presets().find((p) => p.id === id);
      if (mode === "fx") return c.chooseWorkspace(id);
      c.flush();
      if (!preset || !load(preset.layout)) return;
      patch(mode, { preset: id });
      c.store();
    },
    savePreset(name) {
      const saved = savePreset(c.presets(), name, api.toJSON() as unknown as Rec, newPresetId());
      if (mode === "cut") patch(mode, { presets: saved.presets, preset: saved.id });
      else {
        patch(mode, { presets: saved.presets, ws: saved.id });
        c.store();
      }
    },
    deletePreset(id) {
      const presets = c.presets().filter((p) => p.id !== id);
      if (mode === "cut") return patch(mode, { presets, preset: stored(mode).preset === id ? null : stored(mode).preset });
      const mods = { ...(stored(mode).mods as Rec) };
      delete mods[id];
      const active = c.workspace() === id;
      patch(mode, { presets, mods, ...(active ? { ws: "default" } : {}) });
      if (active) applyWorkspace("default");
    },
    workspace: () => (typeof stored(mode).ws === "string" ? (stored(mode).ws as string) : "default"),
    chooseWorkspace(id) {
      if (mode !== "fx") return;
      c.flush();
      patch(mode, { ws: id });
      applyWorkspace(id);
      patch(mode, { layout: api.toJSON() as unknown as Rec });
    },
  };

  function applying(run: () => void): void {
    c.applying = true;
    try {
      run();
    } finally {
      c.applying = false;
      applyChrome(api, mode);
    }
  }

  /** Applies a stored layout pruned to the catalogue; false when nothing of it is left or the dock refuses it. */
  function load(layout: unknown): boolean {
    const pruned = pruneLayout(layout, known);
    if (!pruned) return false;
    let ok = true;
    applying(() => {
      try {
        // Panels the new layout keeps move into it mounted, rather than being made again.
        api.fromJSON(pruned as never, { reuseExistingPanels: true });
      } catch (e) {
        console.warn("a stored dock layout could not be applied", e);
        ok = false;
      }
    });
    return ok && api.panels.length > 0;
  }

  function applyWorkspace(id: string): void {
    const mods = stored(mode).mods as Rec | undefined;
    if (mods && load(mods[id])) return;
    const own = c.presets().find((p) => p.id === id);
    if (own && load(own.layout)) return;
    const ws = workspaceOf(id) ?? workspaceOf("default")!;
    if (load(workspaceLayout(ws, c.area(), (p) => translate(panelTitleKey(mode, p))))) return;
    applying(() => buildWorkspace(api, ws, c.area()));
  }

  return c;
}

/** The dock's first layout: the stored one, else the mode's default. */
export function applyStored(c: DockController): void {
  if (c.mode === "cut") {
    const layout = storedCutLayout(stored("cut"), panelIdsOf("cut"));
    if (!layout || !c.load(layout)) {
      c.applying = true;
      buildCut(c.api, c.area());
      c.applying = false;
      applyChrome(c.api, "cut");
    }
    return;
  }
  const d = stored("fx");
  if (!c.load(d.layout)) c.applyWorkspace(c.workspace());
}
