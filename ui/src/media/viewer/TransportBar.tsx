// The transport bar under the viewer: rate, loop, to end, to start, out, in,
// duration, fps, adaptive, shot, guides, alpha, outlines, snap, quality.
import { useEffect, useState } from "react";
import { t } from "../../core/texts";
import { formatTc } from "../../montage/timecode";
import type { Composition } from "../../montage/types";
import { type Quality, type ViewerOptions, QUALITIES, chooseQuality, fpsText } from "./options";
import { useShownTime } from "./timeStore";
import { fpsOf } from "./transport";

export interface ViewHandle {
  view: ViewerOptions;
  onView: (next: ViewerOptions) => void;
  onShot: () => void;
  snap: boolean;
  onSnap: () => void;
}

export interface TransportBarProps {
  comp: Composition;
  time: number;
  total: number;
  playing: boolean;
  onPlaying: (on: boolean) => void;
  onTime: (t: number) => void;
  rate: number;
  options: ViewHandle;
  depth?: { label: string; tip: string; onClick: () => void } | null;
  compact?: boolean;
  onIn: () => void;
  onOut: () => void;
  onFull: () => void;
  fps: number | null;
}

function Toggle({ on, label, tip, flag, onClick }: { on: boolean; label: string; tip: string; flag: string; onClick: () => void }) {
  return (
    <button type="button" className={`qn-vt__opt${on ? " is-on" : ""}`} title={tip} data-opt={flag} aria-pressed={on} onClick={onClick}>
      {label}
    </button>
  );
}

/** The shown time, read from the published store while playing. */
function ShownTime({ comp, time, playing }: { comp: Composition; time: number; playing: boolean }) {
  const shown = useShownTime(playing, time);
  return (
    <span className="qn-vt__time" data-shown-time={shown.toFixed(4)}>
      {formatTc(shown, fpsOf(comp.fps), comp.dropFrame)}
    </span>
  );
}

export function TransportBar(p: TransportBarProps) {
  const { view, onView } = p.options;
  const fps = fpsOf(p.comp.fps);
  const set = (patch: Partial<ViewerOptions>) => onView({ ...view, ...patch });
  const [menu, setMenu] = useState(false);
  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(false);
    window.addEventListener("pointerdown", close);
    return () => window.removeEventListener("pointerdown", close);
  }, [menu]);
  const q = view.adaptive ? t("viewer.q_auto") : t(`viewer.q_${view.quality}`);
  return (
    <div className={`qn-vt${p.compact ? " qn-vt--compact" : ""}`} data-transport data-playing={p.playing ? "1" : "0"} data-rate={p.rate}>
      <span className="qn-vt__rate" data-rate-label>{p.rate === 1 ? "1×" : `${p.rate}×`}</span>
      <Toggle on={view.loop} label="⟲" tip={t("viewer.loop")} flag="loop" onClick={() => set({ loop: !view.loop })} />
      <button type="button" className="qn-vt__btn" title={t("viewer.to_end")} data-to-end onClick={() => (p.onPlaying(false), p.onTime(p.total))}>⇥</button>
      <button type="button" className="qn-vt__btn" title={t("viewer.to_start")} data-to-start onClick={() => p.onTime(0)}>⇤</button>
      <button type="button" className="qn-vt__btn qn-vt__play" title={t("viewer.play")} data-play onClick={() => p.onPlaying(!p.playing)}>{p.playing ? "❚❚" : "▶"}</button>
      <span className="qn-vt__sep" />
      <button type="button" className="qn-vt__btn" title={t("viewer.out")} data-out onClick={p.onOut}>{"}"}</button>
      <button type="button" className="qn-vt__btn" title={t("viewer.in")} data-in onClick={p.onIn}>{"{"}</button>
      <ShownTime comp={p.comp} time={p.time} playing={p.playing} />
      <span className="qn-vt__dur" data-duration>{formatTc(p.total, fps, p.comp.dropFrame)}</span>
      <span className="qn-vt__grow" />
      <Toggle on={view.fps} label="FPS" tip={t("ed.btn_fps")} flag="fps" onClick={() => set({ fps: !view.fps })} />
      {view.fps && <span className={`qn-vt__fps${p.fps !== null && p.fps < 24 ? " is-low" : ""}`} data-fps={p.fps === null ? "" : Math.round(p.fps)}>{fpsText(p.fps)}</span>}
      <Toggle on={view.adaptive} label={t("viewer.w_adapt")} tip={t("ed.btn_adaptive")} flag="adaptive" onClick={() => set({ adaptive: !view.adaptive })} />
      <button type="button" className="qn-vt__opt" title={t("ed.btn_snapshot")} data-shot onClick={p.options.onShot}>{t("viewer.w_shot")}</button>
      <Toggle on={view.guides} label={t("viewer.w_guides")} tip={t("ed.btn_guides")} flag="guides" onClick={() => set({ guides: !view.guides })} />
      <Toggle on={view.alphaGrid} label={t("viewer.w_alpha")} tip={t("ed.btn_alpha")} flag="alphaGrid" onClick={() => set({ alphaGrid: !view.alphaGrid })} />
      <Toggle on={view.outlines} label={t("viewer.w_outlines")} tip={t("ed.btn_paths")} flag="outlines" onClick={() => set({ outlines: !view.outlines })} />
      <Toggle on={p.options.snap} label={t("viewer.w_snap")} tip={t("viewer.w_snap")} flag="snap" onClick={p.options.onSnap} />
      <span className="qn-vt__quality">
        <button type="button" className="qn-vt__opt" title={t("ed.btn_res")} data-quality={view.adaptive ? "auto" : view.quality} onClick={() => setMenu(!menu)}>{q}</button>
        {menu && (
          <span className="qn-vt__menu" role="menu" onPointerDown={(e) => e.stopPropagation()}>
            {(["auto", ...QUALITIES] as (Quality | "auto")[]).map((k) => (
              <button key={k} type="button" role="menuitem" data-quality-pick={k} onClick={() => (onView(chooseQuality(view, k)), setMenu(false))}>
                {t(`viewer.q_${k}`)}
              </button>
            ))}
          </span>
        )}
      </span>
      {p.depth && <button type="button" className="qn-vt__opt" title={p.depth.tip} data-depth onClick={p.depth.onClick}>{p.depth.label}</button>}
      <button type="button" className="qn-vt__btn" title={t("viewer.cinema")} data-cinema-open onClick={p.onFull}>⛶</button>
    </div>
  );
}
