// The layer panel ("Слой"): one layer alone in a viewer, untransformed, with
// its view and render switches and a bottom bar that trims and moves it.
import { useEffect, useReducer, useState } from "react";
import { appStore } from "../../../core/store/appStore";
import { translate, useLanguage } from "../../../core/texts";
import { aeCommand, hotkeyLabel } from "../../../frame";
import { DEFAULT_VIEWER_OPTIONS, type ViewerOptions } from "../../../media/viewer/options";
import { Viewer } from "../../../media/viewer/Viewer";
import { formatTc } from "../../../montage/timecode";
import { setSelection, setTime, type EditorPage } from "../../editorPages";
import { clipEnd, frameRound } from "../../../montage/cliptime";
import { contentEnd } from "../../timeline/layout";
import { usePage } from "../../usePage";
import { layerComp, layerPanelOf, onLayerPanel, setLayerPanel, type LayerViewMode } from "./layerView";

const tx = (key: string) => translate(`editor.ae.layer.${key}` as never);

function useLayerPanel(key: string) {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => onLayerPanel(bump), []);
  return layerPanelOf(key);
}

const BAR: [string, string, string][] = [
  ["ae.trimIn", "Alt+[", "trimIn"],
  ["ae.moveIn", "[", "moveIn"],
];
const BAR_END: [string, string, string][] = [
  ["ae.moveOut", "]", "moveOut"],
  ["ae.trimOut", "Alt+]", "trimOut"],
];

export function LayerPanel({ page }: { page: EditorPage }) {
  useLanguage();
  usePage(page);
  const state = useLayerPanel(page.key);
  const [options, setOptions] = useState<ViewerOptions>({ ...DEFAULT_VIEWER_OPTIONS });
  const tl = page.session.timeline();
  const comp = layerComp(tl, state);
  const clip = tl.clips.find((c) => c.id === state.clipId);
  if (!comp || !clip) return <p className="qn-aep qn-aelayer__none" data-ae-layer="">{tx("none")}</p>;
  const fps = tl.fps > 0 ? tl.fps : 25;
  const tc = (t: number) => formatTc(t, fps, tl.dropFrame === true);
  const total = Math.max(contentEnd(tl), clipEnd(clip), 1 / fps);
  const last = Math.max(clip.at, clipEnd(clip) - 1 / fps);
  const pct = (t: number) => `${Math.min(100, Math.max(0, (t / total) * 100))}%`;
  const runOn = (id: string) => {
    setSelection(page, [clip.id]);
    aeCommand(id)?.run();
  };
  const button = ([id, sign, key]: [string, string, string]) => (
    <button key={id} type="button" className="qn-aep__btn qn-aelayer__btn" data-layer-btn={key} title={`${translate(`hk.${id}`)} (${hotkeyLabel(id) || sign})`} disabled={!aeCommand(id)} onClick={() => runOn(id)}>
      {sign}
    </button>
  );
  return (
    <div className="qn-aelayer" data-ae-layer={clip.id}>
      <div className="qn-aelayer__head">
        <b className="qn-aelayer__name">{clip.name || tl.sources.find((s) => s.id === clip.sourceId)?.name || translate(`gen.${String(clip.gen?.type ?? "")}`)}</b>
        <label>
          {tx("view")}{" "}
          <select data-layer-view value={state.view} onChange={(e) => setLayerPanel(page.key, { view: e.target.value as LayerViewMode })}>
            <option value="masks">{tx("masks")}</option>
            <option value="paint">{tx("paint")}</option>
          </select>
        </label>
        <label>
          <input type="checkbox" data-layer-render checked={state.render} onChange={(e) => setLayerPanel(page.key, { render: e.target.checked })} /> {tx("render")}
        </label>
      </div>
      <div className="qn-aelayer__viewer">
        <Viewer
          comp={comp}
          project={page.session.project()}
          time={page.time}
          total={total}
          onTime={(t) => setTime(page, t)}
          playing={false}
          onPlaying={() => undefined}
          rate={1}
          options={options}
          onOptions={setOptions}
          settings={appStore.getState().data?.settings ?? {}}
          snap={false}
          onSnap={() => undefined}
          onIn={() => undefined}
          onOut={() => undefined}
          proxies
          onProxies={() => undefined}
          cinema={false}
          onCinema={() => undefined}
        />
      </div>
      <div className="qn-aelayer__bar">
        {BAR.map(button)}
        <span className="qn-aelayer__time" title={tx("in")} data-layer-in>
          {tc(clip.at)}
        </span>
        <div
          className="qn-aelayer__strip"
          data-layer-strip
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            if (r.width > 0) setTime(page, Math.max(0, frameRound(((e.clientX - r.left) / r.width) * total, fps)));
          }}
        >
          <div className="qn-aelayer__span" style={{ left: pct(clip.at), width: `calc(${pct(clipEnd(clip))} - ${pct(clip.at)})` }} />
          <div className="qn-aelayer__head-line" style={{ left: pct(page.time) }} />
        </div>
        <span className="qn-aelayer__time" title={tx("out")} data-layer-out>
          {tc(last)}
        </span>
        {BAR_END.map(button)}
        <span className="qn-aelayer__time" data-layer-dur>
          Δ {tc(clipEnd(clip) - clip.at)}
        </span>
      </div>
    </div>
  );
}
