// A clip's waveform: outline (SVG) by default, canvas with the waveform
// worker when the "audio" engine switch is on. Memoised on what it draws.
import { memo, useEffect, useRef } from "react";
import { engineFlag } from "../core/model/defaults";
import { appStore } from "../core/store/appStore";
import { band, barWidth, bucketing, clipWavePaths, ENVELOPE_OPACITY, peaksKey, WAVE_FILL, WAVE_LINE } from "./waveform";
import { noteCompute, noteDraw, noteJob, noteRender } from "./waveStats";
import { waveColumns } from "./workers";

export interface WaveformProps {
  peaks: readonly number[];
  source: { id: string; duration: number };
  clip: { in: number; out: number };
  width: number;
  height: number;
}

function Outline({ peaks, source, clip, width, height }: WaveformProps) {
  noteRender(false);
  const p = clipWavePaths(peaks, source.id, source.duration, clip.in, clip.out, width, height);
  return (
    <svg className="qn-wave" width={width} height={height} data-wave="outline" aria-hidden>
      <line x1={0} x2={width} y1={p.line} y2={p.line} stroke={WAVE_LINE} strokeWidth={1} />
      <path d={p.envelope} fill={WAVE_FILL} opacity={ENVELOPE_OPACITY} />
      <path d={p.bars} stroke={WAVE_FILL} strokeWidth={p.bar} />
    </svg>
  );
}

function CanvasWave({ peaks, source, clip, width, height }: WaveformProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    let live = true;
    noteRender(true);
    const b = bucketing(peaks.length, source.duration, clip.in, clip.out, width);
    const asked = performance.now();
    noteJob();
    void waveColumns(peaksKey(peaks), peaks, b).then((cols) => {
      const drawFrom = performance.now();
      noteCompute(drawFrom - asked);
      const c = canvas.current;
      const g = c?.getContext("2d");
      if (!live || !c || !g) return;
      const dpr = window.devicePixelRatio || 1;
      c.width = Math.round(width * dpr);
      c.height = Math.round(height * dpr);
      g.setTransform(dpr, 0, 0, dpr, 0, 0);
      const { mid, amp } = band(height);
      const span = clip.out - clip.in || 1;
      const n = cols.length / 2;
      const xs = Array.from({ length: n }, (_, i) => ((cols[i * 2]! - clip.in) / span) * width);
      const hs = Array.from({ length: n }, (_, i) => Math.max(0.5, Math.pow(cols[i * 2 + 1]!, 0.7) * amp));
      g.strokeStyle = WAVE_LINE;
      g.beginPath();
      g.moveTo(0, mid);
      g.lineTo(width, mid);
      g.stroke();
      g.fillStyle = WAVE_FILL;
      g.globalAlpha = ENVELOPE_OPACITY;
      g.beginPath();
      xs.forEach((x, i) => (i ? g.lineTo(x, mid - hs[i]!) : g.moveTo(x, mid - hs[i]!)));
      for (let i = n - 1; i >= 0; i--) g.lineTo(xs[i]!, mid + hs[i]!);
      g.fill();
      g.globalAlpha = 1;
      g.strokeStyle = WAVE_FILL;
      g.lineWidth = barWidth(width, n);
      g.beginPath();
      xs.forEach((x, i) => (g.moveTo(x, mid - hs[i]!), g.lineTo(x, mid + hs[i]!)));
      g.stroke();
      noteDraw(performance.now() - drawFrom);
    });
    return () => void (live = false);
  }, [peaks, source.id, source.duration, clip.in, clip.out, width, height]);
  return <canvas ref={canvas} className="qn-wave" style={{ width, height }} data-wave="canvas" aria-hidden />;
}

function WaveformView(props: WaveformProps) {
  const width = Math.max(1, Math.round(props.width));
  const height = Math.max(1, Math.round(props.height));
  if (!props.peaks.length) return null;
  const canvasMode = engineFlag(appStore.getState().data?.settings, "audio");
  return canvasMode ? <CanvasWave {...props} width={width} height={height} /> : <Outline {...props} width={width} height={height} />;
}

const same = (a: WaveformProps, b: WaveformProps) =>
  a.peaks === b.peaks &&
  a.source.id === b.source.id &&
  a.source.duration === b.source.duration &&
  a.clip.in === b.clip.in &&
  a.clip.out === b.clip.out &&
  Math.round(a.width) === Math.round(b.width) &&
  Math.round(a.height) === Math.round(b.height);

/** The timeline view mounts this inside a clip. */
export const Waveform = memo(WaveformView, same);
