// The viewer in the editor's place: wires the page's time, selection and
// edits to the viewer, the transport keys and the transform handles.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { appStore } from "../../core/store/appStore";
import { aeCommandFor, isEditableTarget, registerAeCommands, hotkeyMatches } from "../../frame";
import { Viewer, type ViewerControls } from "../../media/viewer/Viewer";
import { useDockMode } from "../dock/mode";
import { viewerCommands } from "../commands/viewerCommands";
import { engineFlag } from "../../core/model/defaults";
import { useEditorAudio } from "../../media/audio/binding";
import type { SoundView } from "../../media/audio/elementSound";
import { playKey, shuttleKey, stopKey } from "../../media/viewer/transport";
import { setTime, type EditorPage } from "../editorPages";
import { compLength } from "../../montage/export/spec";
import type { Guide, TimelineClip } from "../../montage/types";
import { viewCacheChunkAt } from "../export/viewCache";
import { pageViewCache } from "../timeline/cacheControls";
import { workAreaIn, workAreaOut } from "../../montage";
import { runOp } from "../timeline/actions";
import { Handles } from "./Handles";
import { applyTransform, type TransformPatch } from "./applyTransform";
import type { GestureInfo, Recorded } from "./handleMath";
import { colourProbes, setDrawTool, setPlayState, updateViewer, useViewerState, viewerStateOf } from "./viewerState";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { frameRound } from "../../montage";
import { DrawLayer } from "./DrawLayer";
import { TOOL_ACTIONS, drawEdit, drawsOnLayer, layerFrame, nextTool, type DrawGesture } from "./drawTools";
import { activateLastMask } from "../commands/masks";
import { Guides } from "./Guides";
import { Outlines } from "./Outlines";
import { patchGroup } from "./groupFrame";
import { clipEnd } from "../../montage/cliptime";
import { setSelection } from "../editorPages";
import { playbackMuted, playbackOf, togglePreview, usePreviewPrefs, viewerOptionsChange } from "../commands/panels/previewPrefs";
import { pageOwner } from "../commands/pageOwner";

/** A switch of the properties area announced by a window event carrying {detail: boolean}. */
function useWindowSwitch(name: string): boolean {
  const [on, set] = useState(true);
  useEffect(() => {
    const hear = (e: Event) => set((e as CustomEvent).detail !== false);
    window.addEventListener(name, hear);
    return () => window.removeEventListener(name, hear);
  }, [name]);
  return on;
}

/** The editor's view preference that shows the viewer's rulers. */
function useRulers(): boolean {
  const [on, set] = useState(getUiPrefs().editRulers === true);
  useEffect(() => {
    const hear = () => set(getUiPrefs().editRulers === true);
    window.addEventListener("qn-panel-prefs", hear);
    return () => window.removeEventListener("qn-panel-prefs", hear);
  }, []);
  return on;
}

/** The drawing tools' keys and the rulers' key; tool letters belong to the composition-mode commands in fx mode. */
function toolKey(e: KeyboardEvent, key: string): boolean {
  if (hotkeyMatches(e, "edit.rulers")) return patchUiPrefs({ editRulers: getUiPrefs().editRulers !== true }), true;
  if (getUiPrefs().editTlMode === "fx") return false;
  if (hotkeyMatches(e, "edit.select")) return setDrawTool(key, null), false;
  for (const id of TOOL_ACTIONS) {
    if (!hotkeyMatches(e, id)) continue;
    setDrawTool(key, nextTool(viewerStateOf(key).draw, id) ?? null);
    return true;
  }
  return false;
}

/**
 * The cinema key opens the viewer's cinema mode and closes it again (Esc
 * closes it too, heard by the cinema bar). Where a composition-mode command
 * holds the key it runs instead, so one press never toggles twice.
 */
function cinemaKey(e: KeyboardEvent, key: string): boolean {
  if (!hotkeyMatches(e, "edit.cinema") || aeCommandFor(e) !== null) return false;
  if (!e.repeat) updateViewer(key, { cinema: !viewerStateOf(key).cinema });
  return true;
}

/** The large-viewer key toggles the viewer's group over the whole dock, leaving the key to a composition-mode command that holds it. */
function bigViewKey(e: KeyboardEvent, key: string): boolean {
  if (!hotkeyMatches(e, "edit.bigView") || aeCommandFor(e) !== null) return false;
  if (!e.repeat) updateViewer(key, { big: !viewerStateOf(key).big });
  return true;
}

function useTransportKeys(page: EditorPage, key: string, root: React.RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const down = (e: KeyboardEvent) => {
      if (isEditableTarget(e.target) || e.repeat && e.code === "Space") return;
      // A page kept mounted out of sight takes no keys.
      if (!root.current?.isConnected || root.current.closest("[hidden], [inert]")) return;
      if (cinemaKey(e, key) || bigViewKey(e, key) || toolKey(e, key)) return e.preventDefault(), e.stopPropagation();
      const s = viewerStateOf(key);
      let next = null;
      if (hotkeyMatches(e, "edit.play")) next = playKey(s.play);
      else if (hotkeyMatches(e, "edit.shuttle")) next = shuttleKey(s.play);
      else if (hotkeyMatches(e, "edit.stop")) next = stopKey();
      if (!next) return;
      e.preventDefault();
      e.stopPropagation();
      setPlayState(page, next);
    };
    window.addEventListener("keydown", down, true);
    return () => window.removeEventListener("keydown", down, true);
  }, [page, key, root]);
}

export function EditorViewer({ page }: { page: EditorPage }) {
  const key = page.key;
  const state = useViewerState(key);
  const project = page.session.project();
  const comp = page.session.timeline();
  // A chunk that becomes ready or stale is shown at once, playing or not.
  const cache = pageViewCache(page);
  const cacheState = useSyncExternalStore(cache.subscribe, cache.state);
  const link = useWindowSwitch("qn-scale-link");
  const anchorComp = useWindowSwitch("qn-anchor-comp");
  const recorded = useRef(new Map<string, Recorded>());
  const shot = useRef<(() => void) | null>(null);
  const colour = useRef<((x: number, y: number) => [number, number, number, number] | null) | null>(null);
  useEffect(() => {
    colourProbes.set(key, colour);
    return () => void (colourProbes.get(key) === colour && colourProbes.delete(key));
  }, [key]);
  const root = useRef<HTMLDivElement>(null);
  useTransportKeys(page, key, root);
  const controls = useRef<ViewerControls | null>(null);
  const fx = useDockMode() === "fx";
  // The viewer's commands belong to composition mode with an active composition, like the rest.
  const commandsOn = fx && !!project.activeId;
  // Composition-mode playback follows the preview panel's switches.
  const playback = playbackOf(fx, state.options.loop, usePreviewPrefs());
  const shownOptions = state.options.loop === playback.loop ? state.options : { ...state.options, loop: playback.loop };
  // The hand, zoom, rotate and anchor tools are composition mode's; the timeline mode has the handles.
  const viewTool = commandsOn && !state.draw ? state.tool : "select";
  useEffect(() => (commandsOn ? registerAeCommands(viewerCommands({ key, controls: () => controls.current, shoot: () => shot.current?.() }), pageOwner(key)) : undefined), [commandsOn, key]);
  const settings = appStore.getState().data?.settings ?? {};
  const total = compLength(comp);
  // The audio engine is the clock while the `audio` switch is on.
  const audioView = useCallback(() => ({ comp: page.session.timeline(), sources: page.session.project().sources, settings: appStore.getState().data?.settings ?? {}, muteAll: playbackMuted() }), [page]);
  const audio = useEditorAudio(audioView, engineFlag(settings, "audio"));
  // Whatever the engine does not play sounds from the page elements.
  const exportOn = engineFlag(settings, "export");
  const sound = useMemo<SoundView>(() => ({ owns: (c) => audio?.owns(c) === true, muted: playbackMuted, exportOn }), [audio, exportOn, audio?.key(), playback.audio]);
  const rulers = useRulers();
  const onTime = useCallback((t: number) => setTime(page, t), [page]);

  const onChange = (id: string, patch: TransformPatch, info: GestureInfo) => {
    if (page.readOnly) return;
    const tl = page.session.timeline();
    if (tl.groups?.some((g) => g.id === id)) {
      const moved = patchGroup(tl, id, patch, page.time);
      return void (moved !== tl ? page.session.commit({ ...tl, groups: moved.groups }, { live: info.live }) : info.live || page.session.endGesture());
    }
    const next = applyTransform({ tl, id, patch, info, t: page.time, selection: page.selection, recorded: recorded.current });
    if (next !== tl) page.session.commit(next, { live: info.live });
    else if (!info.live) page.session.endGesture();
  };
  const onPatch = (id: string, patch: Partial<TimelineClip>, live: boolean) => {
    if (page.readOnly) return;
    const tl = page.session.timeline();
    page.session.commit({ ...tl, clips: tl.clips.map((c) => (c.id === id ? { ...c, ...patch } : c)) }, { live });
  };
  const onGuides = (guides: Guide[], live: boolean) => {
    if (page.readOnly) return;
    page.session.commit({ ...page.session.timeline(), guides }, { live });
  };
  const onDraw = (g: DrawGesture) => {
    const tool = viewerStateOf(key).draw;
    if (!tool || page.readOnly) return;
    const tl = page.session.timeline();
    const out = drawEdit(tool, g, tl, page.selection, frameRound(page.time, tl.fps));
    if (!out) return;
    page.session.commit(out.tl);
    setSelection(page, out.ids);
    if (drawsOnLayer(tool) && out.ids[0]) activateLastMask(key, out.tl, out.ids[0]);
    // A title is typed in at once, so the text tool hands over to the handles.
    if (tool === "text") setDrawTool(key, null);
  };
  const boxes = () => {
    const tl = page.session.timeline();
    return tl.clips.filter((c) => page.time >= c.at && page.time < clipEnd(c) && tl.tracks.some((t) => t.id === c.trackId && t.kind === "video")).map((c) => layerFrame(tl, c, page.time).placed);
  };
  const onText = (id: string, text: string, live: boolean) => {
    const clip = page.session.timeline().clips.find((c) => c.id === id);
    if (!clip?.gen) return;
    onChange(id, { gen: { ...clip.gen, text } }, { live });
  };

  return (
    <div ref={root} className="qn-editor-viewer" data-draw={state.draw ?? undefined} data-view-tool={viewTool}>
      <Viewer
        comp={comp}
        project={project}
        time={page.time}
        total={total}
        onTime={onTime}
        playing={state.play.playing}
        onPlaying={(on) => setPlayState(page, { ...viewerStateOf(key).play, playing: on })}
        rate={state.play.rate}
        options={shownOptions}
        onOptions={(next) => {
          const change = viewerOptionsChange(fx, state.options, shownOptions, next);
          if (change.toggleLoop) togglePreview("loop");
          updateViewer(key, { options: change.options });
        }}
        playVideo={playback.video}
        settings={settings}
        snap={comp.snap}
        onSnap={() => runOp(page, (x) => ({ tl: { ...x, snap: !x.snap } }))}
        onIn={() => runOp(page, (x) => workAreaIn(x, page.time))}
        onOut={() => runOp(page, (x) => workAreaOut(x, page.time))}
        proxies={state.proxies}
        onProxies={(proxies) => updateViewer(key, { proxies })}
        audio={audio}
        sound={sound}
        shotRef={shot}
        controlRef={controls}
        pointerTool={viewTool === "hand" || viewTool === "zoom" ? viewTool : null}
        selection={page.selection}
        colourRef={colour}
        chunkAt={(t) => viewCacheChunkAt(cacheState, t, project)}
        cinema={state.cinema}
        onCinema={(cinema) => updateViewer(key, { cinema })}
        overlay={({ k, time, playing, options, origin, stage }) => (playing && !playback.overlays ? null : (
          <>
            <Guides comp={comp} k={k} origin={origin} stage={stage} rulers={rulers} shown={options.guides} boxes={boxes} onGuides={onGuides} />
            {!playing && options.outlines && <Outlines comp={comp} time={time} k={k} selection={page.selection} onPatch={onPatch} />}
            {!playing && options.outlines && !state.draw && (
              <Handles comp={comp} time={time} k={k} selection={page.selection} link={link} anchorComp={anchorComp} bodyTool={viewTool === "rotate" || viewTool === "anchor" ? viewTool : null} onChange={onChange} onText={onText} onGestureStart={() => recorded.current.clear()} />
            )}
            {!playing && state.draw && <DrawLayer tool={state.draw} k={k} w={comp.w} h={comp.h} onDone={onDraw} onLeave={() => setDrawTool(key, null)} />}
          </>
        ))}
      />
    </div>
  );
}
