// Control panels: clips on the composition's control lane that collect
// parameters and whole effects of other clips, so they can be edited in
// one place. Removing an entry leaves the parameter itself untouched.
import { t } from "../../../core/texts";
import { uid } from "../../../core/model/uid";
import type { PanelEntry, TimelineClip } from "../../clip";
import type { Composition, Montage } from "../../composition";
import type { ClipPatch } from "../clipparams";

export const PANEL_KIND = "ctrl";

export const isControlPanel = (clip: TimelineClip): boolean => clip.gen?.type === PANEL_KIND;

export interface PanelRef {
  comp: Composition;
  clip: TimelineClip;
}

/** Every control panel of the montage, in composition order. */
export function controlPanels(montage: Montage): PanelRef[] {
  const out: PanelRef[] = [];
  for (const comp of montage.comps) for (const clip of comp.clips) if (isControlPanel(clip)) out.push({ comp, clip });
  return out;
}

const baseName = () => t("help.edit.e-fx.52");

/** "Контрольная панель {n}" with the first n from 1 that no panel of the montage uses. */
export function newPanelName(montage: Montage): string {
  const used = new Set(controlPanels(montage).map((p) => p.clip.name));
  for (let n = 1; ; n++) if (!used.has(`${baseName()} ${n}`)) return `${baseName()} ${n}`;
}

/** The composition with its control lane, made on first use. */
export function withControlLane(comp: Composition): { comp: Composition; laneId: string } {
  const lane = comp.tracks?.find((tr) => tr.kind === PANEL_KIND);
  if (lane) return { comp, laneId: lane.id };
  const laneId = uid();
  return { comp: { ...comp, tracks: [{ id: laneId, kind: PANEL_KIND, name: t("theme.panels") }, ...(comp.tracks ?? [])] }, laneId };
}

export type PanelTarget = { param: string } | { fx: string };

const sameEntry = (e: PanelEntry, compId: string, clipId: string, target: PanelTarget) =>
  e.compId === compId && e.clipId === clipId && ("fx" in target ? e.fx === target.fx : e.param === target.param);

/** Adds an entry to the panel; nothing when the same one is there already. */
export function addToPanel(panel: TimelineClip, compId: string, clipId: string, target: PanelTarget): ClipPatch | undefined {
  const list = panel.ctrl ?? [];
  if (list.some((e) => sameEntry(e, compId, clipId, target))) return undefined;
  const entry: PanelEntry = "fx" in target ? { id: uid(), compId, clipId, fx: target.fx } : { id: uid(), compId, clipId, param: target.param };
  return { ctrl: [...list, entry] };
}

export function removeFromPanel(panel: TimelineClip, entryId: string): ClipPatch {
  const list = (panel.ctrl ?? []).filter((e) => e.id !== entryId);
  return { ctrl: list.length > 0 ? list : null };
}

/** Puts the entries in the order of `ids`; entries it does not name keep their order after them. */
export function reorderPanel(panel: TimelineClip, ids: readonly string[]): ClipPatch {
  const list = panel.ctrl ?? [];
  const rank = new Map(ids.map((id, i) => [id, i]));
  const sorted = list.map((e, i) => ({ e, i })).sort((a, b) => (rank.get(a.e.id) ?? ids.length + a.i) - (rank.get(b.e.id) ?? ids.length + b.i));
  return { ctrl: sorted.map((x) => x.e) };
}

export interface PanelMenuItem {
  compId: string;
  clipId: string;
  label: string;
  hint: string;
}

/** The panels "Добавить в панель" offers, or the reason it is disabled. */
export function panelMenu(montage: Montage | undefined): { items: PanelMenuItem[]; disabled?: string } {
  const panels = montage ? controlPanels(montage) : [];
  if (panels.length === 0) return { items: [], disabled: t("links.no_panels") };
  return {
    items: panels.map(({ comp, clip }, i) => ({
      compId: comp.id,
      clipId: clip.id,
      label: clip.name?.trim() || `${baseName()} ${i + 1}`,
      hint: comp.name?.trim() || t("panel.comp"),
    })),
  };
}
