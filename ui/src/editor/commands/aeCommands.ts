// The composition-mode command set: each "ae." id with what it runs, its
// enabled test and, for switches, its checked test. The timeline registers
// the set while the editor is in composition mode with an active composition.
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { OPEN_CHEATS_EVENT, type AeCommand } from "../../frame";
import { commitRemap, reverseClip } from "../clipCommands";
import { openCompDialog } from "../comps/compDialog";
import { setSelection, setTime, type EditorPage } from "../editorPages";
import { lastAppliedEffect } from "../../montage/effects/registry";
import { lastAppliedPreset } from "../../montage/effects/stylePresets";
import { exportFrame } from "../export/frame";
import { addToRenderQueue } from "../export/queueRunner";
import { runningKind } from "../export/run";
import { addAdjustmentLayer, addMarkerAtPlayhead, clipIdSet, clipsIn, idSet, moveLayers, type LayerMove, type MediaSource, type OpResult, type WorkingTimeline } from "../../montage";
import { askPrecompose } from "../PrecomposeDialog";
import { pickAndImportSources } from "../sources/importer";
import { applyEffectToSelection, applyLastPresetToSelection, runOp, runSelecting } from "../timeline/actions";
import { videoTrack } from "../timeline/CommandSearch";
import { runTimelineAction, type KeyHost } from "../timeline/keyActions";
import type { TimelineAction } from "../timeline/keys";
import { syncSelection } from "../timeline/menus";
import { placeGenerated } from "../timeline/place";
import { pickedSource } from "../timeline/picked";
import { playKey } from "../../media/viewer/transport";
import { chooseQuality, type Quality } from "../../media/viewer/options";
import { setPlayState, stopPlaying, updateViewer, viewerStateOf } from "../viewer/viewerState";
import { shiftLayers, workAreaToSelection, type LayerShift } from "./layerTime";
import { layerByNumber, stepLayerSelection } from "./layerSelect";
import { playheadTarget, type PlayheadMove } from "./playhead";
import { anyHidden, anyLocked, hideOthers, showAll, stepBlend, switchTargets, toggleLock, toggleSwitch, unlockAll, type LayerSwitch } from "./switches";
import { freezable, freezeSelection, remappable, toggleRemap } from "./timeEdits";
import { fitLayers, type FitHow } from "./fit";
import { layerToOpen, setLayerPanel, showPanel } from "./panels/layerView";
import { openFootage } from "./panels/footage";
import { appCommands } from "./appCommands";
import { activeMaskOf, addFullMask, invertMasks, maskTarget, setActiveMask } from "./masks";
import { translate } from "../../core/texts";

// Frame steps count from the frame shown and stop playback, as the transport's do; so does going to the end.
const STOPPING: ReadonlySet<PlayheadMove> = new Set(["prev", "next", "prev10", "next10", "end"]);

/** Moves the page's playhead as the playhead commands do. */
export function movePlayhead(page: EditorPage, how: PlayheadMove): void {
  const from = STOPPING.has(how) ? stopPlaying(page) : page.time;
  const to = playheadTarget(how, page.session.timeline(), selectedClips(page), from);
  if (to !== null) setTime(page, to);
}

/** The selected ids that are still clips of the composition. */
export const selectedClips = (page: EditorPage): string[] => {
  const clips = clipIdSet(page.session.timeline());
  return page.selection.filter((id) => clips.has(id));
};

/** The first selected clip's name as the panels show it: its own, its source's, or its generator's. */
export function selectedClipName(page: EditorPage): string | undefined {
  const tl = page.session.timeline();
  const first = selectedClips(page)[0];
  const layer = first === undefined ? undefined : tl.clips.find((c) => c.id === first);
  if (!layer) return undefined;
  return layer.name || tl.sources.find((s) => s.id === layer.sourceId)?.name || translate(`gen.${String(layer.gen?.type ?? "")}`);
}

/** The generated layers the "new" commands make, by command id. */
export const NEW_LAYERS: Readonly<Record<string, string>> = {
  "ae.newText": "text",
  "ae.newSolid": "solid",
  "ae.newNull": "null",
  "ae.newShape": "shape",
  "ae.newCounter": "counter",
  "ae.newTimecode": "timecode",
  "ae.newCtrl": "ctrl",
};

const PLAYHEAD: Readonly<Record<string, PlayheadMove>> = {
  "ae.goStart": "start",
  "ae.goEnd": "end",
  "ae.prevFrame": "prev",
  "ae.nextFrame": "next",
  "ae.prevFrame10": "prev10",
  "ae.nextFrame10": "next10",
  "ae.goLayerIn": "layerIn",
  "ae.goLayerOut": "layerOut",
  "ae.workGoStart": "workStart",
  "ae.workGoEnd": "workEnd",
};

const SHIFTS: Readonly<Record<string, LayerShift>> = {
  "ae.moveIn": "moveIn",
  "ae.moveOut": "moveOut",
  "ae.layerBack": "back",
  "ae.layerFwd": "fwd",
  "ae.layerBack10": "back10",
  "ae.layerFwd10": "fwd10",
  "ae.layerInToStart": "inToStart",
  "ae.layerOutToEnd": "outToEnd",
};

const STACKING: Readonly<Record<string, LayerMove>> = {
  "ae.bringFront": "front",
  "ae.bringForward": "forward",
  "ae.sendBackward": "backward",
  "ae.sendBack": "back",
};

const FITS: Readonly<Record<string, FitHow>> = { "ae.fitToComp": "both", "ae.fitWidth": "width", "ae.fitHeight": "height" };

const RESOLUTIONS: Readonly<Record<string, Quality>> = { "ae.resFull": "full", "ae.resHalf": "half", "ae.resQuarter": "quarter" };
const VIEW_SWITCHES: Readonly<Record<string, "safe" | "grid" | "guides">> = { "ae.toggleSafe": "safe", "ae.toggleGrid": "grid", "ae.toggleGuides": "guides" };

const SWITCHES: Readonly<Record<string, LayerSwitch>> = { "ae.layerQuality": "quality", "ae.layerAdjust": "adjust", "ae.layerCrisp": "crisp" };

type Need = "sel" | "two" | undefined;

/** The editor actions that composition mode runs unchanged, with what they need. */
const EDIT_ACTIONS: Readonly<Record<string, [TimelineAction, Need]>> = {
  "ae.undo": ["edit.undo", undefined],
  "ae.redo": ["edit.redo", undefined],
  "ae.cut": ["edit.cut", "sel"],
  "ae.copy": ["edit.copy", "sel"],
  "ae.paste": ["edit.paste", undefined],
  "ae.duplicate": ["edit.duplicate", "sel"],
  "ae.splitLayer": ["edit.split", "sel"],
  "ae.selectAll": ["edit.selectAll", undefined],
  "ae.centerAnchor": ["edit.anchorCenter", "sel"],
  "ae.centerInView": ["edit.layerCenter", "sel"],
  "ae.trimIn": ["edit.trimStart", "sel"],
  "ae.trimOut": ["edit.trimEnd", "sel"],
  "ae.workStart": ["edit.rangeStart", undefined],
  "ae.workEnd": ["edit.rangeEnd", undefined],
  "ae.group": ["edit.group", "two"],
  "ae.ungroup": ["edit.ungroup", "sel"],
  "ae.fxBypass": ["edit.bypass", undefined],
  "ae.cacheWork": ["edit.cache", undefined],
  "ae.cacheClear": ["edit.cacheClear", undefined],
};

/** The numpad digit of a key event, 1 to 9. */
const numpadDigit = (e?: KeyboardEvent): number | null => {
  const m = /^Numpad([1-9])$/.exec(e?.code ?? "");
  return m ? Number(m[1]) : null;
};

export function aeCommands(page: EditorPage, host: () => KeyHost): Record<string, AeCommand> {
  const tl = (): WorkingTimeline => page.session.timeline();
  const sel = () => selectedClips(page);
  const hasSel = () => sel().length > 0;
  const writable = () => !page.readOnly;
  const op = (fn: (tl: WorkingTimeline, ids: string[]) => OpResult) => () => void runOp(page, (x) => fn(x, sel()));
  const out: Record<string, AeCommand> = {};

  for (const [id, [action, need]] of Object.entries(EDIT_ACTIONS)) {
    out[id] = { run: (e) => void runTimelineAction(page, action, e ?? null, host()), ...(need ? { enabled: () => sel().length >= (need === "two" ? 2 : 1) } : {}) };
  }
  for (const [id, how] of Object.entries(PLAYHEAD)) {
    out[id] = {
      run: () => movePlayhead(page, how),
      enabled: () => playheadTarget(how, tl(), sel(), page.time) !== null,
    };
  }
  for (const [id, how] of Object.entries(SHIFTS)) out[id] = { run: op((x, ids) => shiftLayers(x, ids, how, page.time)), enabled: hasSel };
  for (const [id, how] of Object.entries(STACKING)) out[id] = { run: op((x, ids) => moveLayers(x, ids, how)), enabled: hasSel };
  const viewer = () => viewerStateOf(page.key).options;
  for (const [id, q] of Object.entries(RESOLUTIONS)) {
    out[id] = { run: () => updateViewer(page.key, { options: chooseQuality(viewer(), q) }), checked: () => !viewer().adaptive && viewer().quality === q };
  }
  for (const [id, k] of Object.entries(VIEW_SWITCHES)) {
    out[id] = { run: () => updateViewer(page.key, { options: { ...viewer(), [k]: !viewer()[k] } }), checked: () => viewer()[k] };
  }
  for (const [id, how] of Object.entries(FITS)) out[id] = { run: op((x, ids) => fitLayers(x, ids, how)), enabled: hasSel };
  for (const [id, which] of Object.entries(SWITCHES)) out[id] = { run: op((x, ids) => toggleSwitch(x, ids, which)), enabled: () => switchTargets(tl(), sel(), which).length > 0 };
  for (const [id, type] of Object.entries(NEW_LAYERS)) {
    out[id] = {
      run: () => void runSelecting(page, (x) => placeGenerated(x, type, type === "ctrl" ? null : videoTrack(page), page.time)),
      enabled: () => writable() && (type === "ctrl" || videoTrack(page) !== null),
    };
  }

  Object.assign(out, appCommands(page), {
    "ae.workToSel": { run: op(workAreaToSelection), enabled: hasSel },
    "ae.lockLayer": { run: op(toggleLock), enabled: hasSel },
    "ae.unlockAll": { run: op(unlockAll), enabled: () => anyLocked(tl()) },
    "ae.hideOthers": { run: op(hideOthers), enabled: hasSel },
    "ae.showAllVideo": { run: op(showAll), enabled: () => anyHidden(tl()) },
    "ae.blendNext": { run: op((x, ids) => stepBlend(x, ids, 1)), enabled: hasSel },
    "ae.blendPrev": { run: op((x, ids) => stepBlend(x, ids, -1)), enabled: hasSel },
    "ae.layerUp": { run: () => setSelection(page, stepLayerSelection(tl(), sel(), -1, false)) },
    "ae.layerDown": { run: () => setSelection(page, stepLayerSelection(tl(), sel(), 1, false)) },
    "ae.layerUpAdd": { run: () => setSelection(page, stepLayerSelection(tl(), sel(), -1, true)) },
    "ae.layerDownAdd": { run: () => setSelection(page, stepLayerSelection(tl(), sel(), 1, true)) },
    "ae.layerByNumber": {
      run: (e?: KeyboardEvent) => {
        const n = numpadDigit(e);
        if (n !== null) setSelection(page, layerByNumber(tl(), sel(), n));
      },
    },
    "ae.deselectAll": { run: () => setSelection(page, []) },
    "ae.clear": { run: (e?: KeyboardEvent) => void runTimelineAction(page, "edit.delete", e ?? null, host()), enabled: hasSel },
    "ae.removeAllFx": { run: op(removeAllEffects), enabled: hasSel },
    "ae.applyLastFx": { run: () => void applyEffectToSelection(page, lastAppliedEffect()!, sel()), enabled: () => hasSel() && !!lastAppliedEffect() },
    "ae.applyLastPreset": { run: () => void applyLastPresetToSelection(page, sel()), enabled: () => hasSel() && !!lastAppliedPreset() },
    "ae.timeReverse": { run: () => void reverseSelection(page), enabled: () => clipsIn(tl().clips, sel()).some((c) => !!c.sourceId) },
    "ae.timeRemap": { run: () => void commitRemap(page, (x) => toggleRemap(x, sel())), enabled: () => remappable(tl(), sel()).length > 0 },
    "ae.freezeFrame": { run: () => void commitRemap(page, (x) => freezeSelection(x, sel(), page.time)), enabled: () => freezable(tl(), sel(), page.time).length > 0 },
    "ae.newAdjust": {
      run: () => {
        const track = videoTrack(page);
        if (track) runOp(page, (x) => addAdjustmentLayer(x, track, page.time));
      },
      enabled: () => writable() && videoTrack(page) !== null,
    },
    "ae.newComp": { run: () => openCompDialog(page, "create"), enabled: writable },
    "ae.compSettings": { run: () => openCompDialog(page, "edit") },
    "ae.precompose": { run: () => void askPrecompose(page), enabled: hasSel },
    "ae.addRenderQueue": { run: () => void addToRenderQueue(page), enabled: writable },
    "ae.saveFrame": { run: () => void exportFrame(page), enabled: () => runningKind() !== "user" },
    "ae.importFile": { run: () => void pickAndImportSources(page), enabled: writable },
    "ae.syncAudio": { run: () => void syncSelection(page, sel()), enabled: () => withSound(tl(), sel()) >= 2 },
    "ae.previewPlay": { run: () => setPlayState(page, playKey(viewerStateOf(page.key).play)) },
    "ae.cinema": { run: () => updateViewer(page.key, { cinema: !viewerStateOf(page.key).cinema }), checked: () => viewerStateOf(page.key).cinema },
    "ae.rulers": { run: () => patchUiPrefs({ editRulers: getUiPrefs().editRulers !== true }), checked: () => getUiPrefs().editRulers === true },
    "ae.shortcuts": { run: () => void window.dispatchEvent(new Event(OPEN_CHEATS_EVENT)) },
    "ae.openLayer": {
      run: () => {
        const clip = layerToOpen(tl(), sel());
        if (!clip) return;
        setLayerPanel(page.key, { clipId: clip.id });
        showPanel(page.key, "layer");
      },
      enabled: () => !!layerToOpen(tl(), sel()),
    },
    "ae.openLayerSource": {
      run: () => {
        const src = footageSource(tl(), sel());
        if (!src) return;
        openFootage(page.key, src);
        showPanel(page.key, "footage");
      },
      enabled: () => footageSource(tl(), sel()) !== null,
    },
    "ae.interpretFootage": {
      run: () => {
        const id = interpretable(tl(), sel()) ?? pickedMovingSource(page);
        if (id) showPanel(page.key, "interpret", id);
      },
      enabled: () => (interpretable(tl(), sel()) ?? pickedMovingSource(page)) !== null,
    },
    "ae.addMarker": { run: () => void runOp(page, (x) => addMarkerAtPlayhead(x, [], page.time)) },
    "ae.newMask": { run: () => newMask(page), enabled: () => writable() && maskTarget(tl(), sel()) !== null },
    "ae.invertMask": {
      run: op((x, ids) => {
        const a = activeMaskOf(page.key);
        return invertMasks(x, ids, a && a.clipId === maskTarget(x, ids)?.id ? a.maskId : null);
      }),
      enabled: () => (maskTarget(tl(), sel())?.masks?.length ?? 0) > 0,
    },
    // Generated video has no maker in the editor; the entry says so rather than make an empty layer.
    "ae.newVideoGen": { run: () => undefined, enabled: () => false, reason: () => translate("editor.ae.why.videogen") },
  } satisfies Record<string, AeCommand>);
  return out;
}

const moving = (s: MediaSource | undefined) => !!s && s.kind === "media" && s.hasVideo;

/** The source of the first selected clip that is moving-picture media. */
function interpretable(tl: WorkingTimeline, ids: readonly string[]): string | null {
  const clip = clipsIn(tl.clips, ids).find((c) => moving(tl.sources.find((s) => s.id === c.sourceId)));
  return clip?.sourceId ?? null;
}

/** The item chosen in the project panel, when it is moving-picture media. */
function pickedMovingSource(page: EditorPage): string | null {
  const id = pickedSource(page);
  return id && moving(page.session.timeline().sources.find((s) => s.id === id)) ? id : null;
}

/** The source of the first selected clip that comes from a media item. */
function footageSource(tl: WorkingTimeline, ids: readonly string[]): string | null {
  for (const c of clipsIn(tl.clips, ids)) {
    const src = tl.sources.find((s) => s.id === c.sourceId);
    if (src?.mediaId) return src.id;
  }
  return null;
}

const withSound = (tl: WorkingTimeline, ids: readonly string[]) => clipsIn(tl.clips, ids).filter((c) => tl.sources.find((s) => s.id === c.sourceId)?.hasAudio ?? false).length;

/** A full-layer mask on the one selected layer, made the page's active mask. */
function newMask(page: EditorPage): void {
  const ids = selectedClips(page);
  const from = page.session.timeline();
  const clip = maskTarget(from, ids);
  const out = addFullMask(from, ids);
  if (clip && out.maskId && runOp(page, () => out)) setActiveMask(page.key, clip.id, out.maskId);
}

/** Every effect off the selected clips. */
export function removeAllEffects(tl: WorkingTimeline, ids: readonly string[]): OpResult {
  let changed = false;
  const chosen = idSet(ids);
  const clips = tl.clips.map((c) => {
    if (!chosen.has(c.id) || !c.effects?.length) return c;
    changed = true;
    return { ...c, effects: [] };
  });
  return changed ? { tl: { ...tl, clips } } : { tl };
}

/** Reverse toggled on every selected clip with a source, each as in the clip menu. */
async function reverseSelection(page: EditorPage): Promise<void> {
  const from = page.session.timeline();
  const clips = new Map(from.clips.map((c) => [c.id, c]));
  for (const id of selectedClips(page)) if (clips.get(id)?.sourceId) await reverseClip(page, id);
}

