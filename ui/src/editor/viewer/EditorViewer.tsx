// The viewer in the editor's place: wires the page's time, selection and
// edits to the viewer, the transport keys and the transform handles.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { appStore } from "../../core/store/appStore";
import { isEditableTarget, registerAeCommands } from "../../frame/hotkeys/aeRegistry";
import { hotkeyMatches } from "../../frame/hotkeys/bindings";
import { Viewer } from "../../media/viewer/Viewer";
import { engineFlag } from "../../core/model/defaults";
import { useEditorAudio } from "../../media/audio/binding";
import { playKey, shuttleKey, stopKey } from "../../media/viewer/transport";
import { setTime, type EditorPage } from "../editorPages";
import { compLength } from "../export/spec";
import { viewCacheChunkAt } from "../export/viewCache";
import { pageViewCache } from "../timeline/cacheControls";
import { workAreaIn, workAreaOut } from "../montage";
import { runOp } from "../timeline/actions";
import { Handles } from "./Handles";
import { applyTransform, type TransformPatch } from "./applyTransform";
import type { GestureInfo, Recorded } from "./handleMath";
import { setPlayState, updateViewer, useViewerState, viewerStateOf } from "./viewerState";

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

function useTransportKeys(page: EditorPage, key: string): void {
  useLayoutEffect(() => {
    const down = (e: KeyboardEvent) => {
      if (isEditableTarget(e.target) || e.repeat && e.code === "Space") return;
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
  }, [page, key]);
}

export function EditorViewer({ page }: { page: EditorPage }) {
  const key = page.key;
  const state = useViewerState(key);
  const project = page.session.project();
  const comp = page.session.timeline();
  const link = useWindowSwitch("qn-scale-link");
  const anchorComp = useWindowSwitch("qn-anchor-comp");
  const recorded = useRef(new Map<string, Recorded>());
  const shot = useRef<(() => void) | null>(null);
  useTransportKeys(page, key);
  useEffect(() => registerAeCommands({ "ae.snapshot": { run: () => shot.current?.(), enabled: () => true } }), []);
  const settings = appStore.getState().data?.settings ?? {};
  const total = compLength(comp);
  // The audio engine is the clock while the `audio` switch is on.
  const audioView = useCallback(() => ({ comp: page.session.timeline(), sources: page.session.project().sources, settings: appStore.getState().data?.settings ?? {} }), [page]);
  const audio = useEditorAudio(audioView, engineFlag(settings, "audio"));
  const onTime = useCallback((t: number) => setTime(page, t), [page]);

  const onChange = (id: string, patch: TransformPatch, info: GestureInfo) => {
    if (page.readOnly) return;
    const tl = page.session.timeline();
    const next = applyTransform({ tl, id, patch, info, t: page.time, selection: page.selection, recorded: recorded.current });
    if (next !== tl) page.session.commit(next, { live: info.live });
    else if (!info.live) page.session.endGesture();
  };
  const onText = (id: string, text: string, live: boolean) => {
    const clip = page.session.timeline().clips.find((c) => c.id === id);
    if (!clip?.gen) return;
    onChange(id, { gen: { ...clip.gen, text } }, { live });
  };

  return (
    <Viewer
      comp={comp}
      project={project}
      time={page.time}
      total={total}
      onTime={onTime}
      playing={state.play.playing}
      onPlaying={(on) => setPlayState(page, { ...viewerStateOf(key).play, playing: on })}
      rate={state.play.rate}
      options={state.options}
      onOptions={(options) => updateViewer(key, { options })}
      settings={settings}
      snap={comp.snap}
      onSnap={() => runOp(page, (x) => ({ tl: { ...x, snap: !x.snap } }))}
      onIn={() => runOp(page, (x) => workAreaIn(x, page.time))}
      onOut={() => runOp(page, (x) => workAreaOut(x, page.time))}
      proxies={state.proxies}
      onProxies={(proxies) => updateViewer(key, { proxies })}
      audio={audio}
      shotRef={shot}
      cachedAt={(t) => viewCacheChunkAt(pageViewCache(page).state(), t) !== null}
      cinema={state.cinema}
      onCinema={(cinema) => updateViewer(key, { cinema })}
      overlay={({ k, time, playing }) =>
        playing ? null : (
          <Handles comp={comp} time={time} k={k} selection={page.selection} link={link} anchorComp={anchorComp} onChange={onChange} onText={onText} onGestureStart={() => recorded.current.clear()} />
        )
      }
    />
  );
}
