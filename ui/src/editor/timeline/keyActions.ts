// What each editor key does on the timeline, through the montage
// operations; every edit is one step.
import { openCompDialog } from "../comps/compDialog";
import { setSelection, setTime, type EditorPage } from "../editorPages";
import {
  addMarkerAtPlayhead,
  clearWorkArea,
  deleteSelection,
  duplicateClips,
  groupLayers,
  playheadStep,
  splitAtPlayhead,
  trimAtPlayhead,
  ungroupLayers,
  workAreaFromSelection,
  workAreaIn,
  workAreaOut,
  type WorkingTimeline,
} from "../../montage";
import { uid } from "../../core/model/uid";
import { copyEffects, copyToBuffer, cutToBuffer, pasteHere, runOp, runSelecting, runSourceEdit } from "./actions";
import { clearViewCache, toggleViewCache } from "./cacheControls";
import { KEY_ZOOM_STEP } from "./geometry";
import type { TimelineAction } from "./keys";
import { runTrimPrev } from "./menus";
import { selectAll, selectForward } from "./selection";
import type { Tool } from "./view";
import { stopPlaying } from "../viewer/viewerState";
import { centreAnchor, centreInFrame } from "../commands/layerTransform";

export interface KeyHost {
  mode: "cut" | "fx";
  tool: Tool;
  fit(ids: readonly string[] | null): void;
  zoomKey(factor: number): void;
  setMode(m: "cut" | "fx"): void;
  setTool(t: Tool): void;
  openSearch(): void;
}

// Effects switched off by Mod+E, to switch exactly those back on.
const bypassed = new Map<string, Set<string>>();

/** Mod+E: every effect of every clip and adjustment layer off; again: the same ones back on. */
export function toggleBypass(tl: WorkingTimeline, held: Set<string> | undefined): { tl: WorkingTimeline; held: Set<string> | undefined } {
  const flip = <T extends { effects?: { id?: string; on?: unknown }[] }>(item: T, off: boolean, ids: Set<string>): T =>
    !item.effects ? item : { ...item, effects: item.effects.map((e) => (off ? (e.on !== false && e.id ? (ids.add(e.id), { ...e, on: false }) : e) : e.id && ids.has(e.id) ? { ...e, on: true } : e)) };
  if (held) return { tl: { ...tl, clips: tl.clips.map((c) => flip(c, false, held)), adjust: tl.adjust.map((a) => flip(a, false, held)) }, held: undefined };
  const ids = new Set<string>();
  const next = { ...tl, clips: tl.clips.map((c) => flip(c, true, ids)), adjust: tl.adjust.map((a) => flip(a, true, ids)) };
  return ids.size ? { tl: next, held: ids } : { tl, held: undefined };
}

export function runTimelineAction(page: EditorPage, action: TimelineAction, e: KeyboardEvent | null, host: KeyHost): boolean {
  const tl = page.session.timeline();
  const sel = page.selection;
  const t = page.time;
  switch (action) {
    case "step": {
      if (!e) return false;
      const dir = e.code === "ArrowLeft" ? -1 : 1;
      // Stepping stops playback, from where it was.
      setTime(page, playheadStep(stopPlaying(page), tl.fps, dir, { shift: e.shiftKey, ctrl: e.ctrlKey || e.metaKey }));
      return true;
    }
    case "edit.search":
      host.openSearch();
      return true;
    case "edit.undo":
      page.session.undo();
      return true;
    case "edit.redo":
      page.session.redo();
      return true;
    case "edit.cache":
      return toggleViewCache(page), true;
    case "edit.cacheClear":
      return clearViewCache(page), true;
    case "edit.split":
      return runOp(page, (x) => splitAtPlayhead(x, sel, t)), true;
    case "edit.copyFx":
      return copyEffects(page), true;
    case "edit.copy":
      return void copyToBuffer(page), true;
    case "edit.cut":
      return void cutToBuffer(page), true;
    case "edit.paste":
      return void pasteHere(page), true;
    case "edit.duplicate":
      return runSelecting(page, (x) => duplicateClips(x, sel)), true;
    case "edit.selectAll":
      return setSelection(page, selectAll(tl)), true;
    case "edit.selectForward":
      return setSelection(page, selectForward(tl, t)), true;
    case "edit.trimPrev":
    case "edit.trimOrDropper":
      return runTrimPrev(page), true;
    case "edit.trimStart":
      return runOp(page, (x) => trimAtPlayhead(x, sel, t, "left")), true;
    case "edit.trimEnd":
      return runOp(page, (x) => trimAtPlayhead(x, sel, t, "right")), true;
    case "edit.group":
      return host.mode === "fx" ? (runOp(page, (x) => groupLayers(x, sel, uid())), true) : false;
    case "edit.ungroup":
      return host.mode === "fx" ? (runOp(page, (x) => ungroupLayers(x, sel, t)), true) : false;
    case "edit.bypass": {
      const out = toggleBypass(tl, bypassed.get(page.key));
      if (out.held) bypassed.set(page.key, out.held);
      else bypassed.delete(page.key);
      if (out.tl !== tl) page.session.commit(out.tl);
      return true;
    }
    case "edit.newComp":
      return openCompDialog(page, "create"), true;
    case "edit.insert":
      return runSourceEdit(page, "insert"), true;
    case "edit.overwrite":
      return runSourceEdit(page, "overwrite"), true;
    case "edit.replace":
      return runSourceEdit(page, "replace"), true;
    case "edit.delete":
    case "edit.ripple":
      if (!sel.length) return false;
      runOp(page, (x) => deleteSelection(x, sel, { ripple: action === "edit.ripple", mode: host.mode, playhead: t }));
      setSelection(page, page.selection.filter((id) => page.session.timeline().clips.some((c) => c.id === id)));
      return true;
    case "edit.tlFit":
      return host.fit(null), true;
    case "edit.zoomSel":
      return host.fit(sel), true;
    case "edit.anchorCenter":
    case "edit.layerCenter":
      if (!sel.length) return false;
      return runOp(page, (x) => (action === "edit.anchorCenter" ? centreAnchor : centreInFrame)(x, sel, t)), true;
    case "edit.zoomIn":
      return host.zoomKey(KEY_ZOOM_STEP), true;
    case "edit.zoomOut":
      return host.zoomKey(1 / KEY_ZOOM_STEP), true;
    case "edit.range":
      return runOp(page, (x) => workAreaFromSelection(x, sel)), true;
    case "edit.rangeClear":
      return runOp(page, clearWorkArea), true;
    case "edit.rangeStart":
      return runOp(page, (x) => workAreaIn(x, t)), true;
    case "edit.rangeEnd":
      return runOp(page, (x) => workAreaOut(x, t)), true;
    case "edit.snap":
      return runOp(page, (x) => ({ tl: { ...x, snap: !x.snap } })), true;
    case "edit.marker":
      return runOp(page, (x) => addMarkerAtPlayhead(x, sel, t)), true;
    case "edit.select":
      return host.setTool("select"), true;
    case "edit.blade":
      return host.setTool(host.tool === "blade" ? "select" : "blade"), true;
    case "edit.trimTool":
      return host.setTool(host.tool === "trim" ? "select" : "trim"), true;
    case "edit.modeTab":
      return host.setMode(host.mode === "cut" ? "fx" : "cut"), true;
  }
  return false;
}
