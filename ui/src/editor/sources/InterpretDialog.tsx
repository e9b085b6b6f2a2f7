// "Интерпретировать видеоряд": rate, alpha and loops, with the duration it gives.
import { useState } from "react";
import type { InterpretAlpha } from "../../core/native/media";
import { translate, useLanguage } from "../../core/texts";
import { Modal } from "../../frame";
import type { MediaSource } from "../../montage";
import type { EditorPage } from "../editorPages";
import { formatTc } from "../../montage/timecode";
import { interpretedDuration, originalOf } from "./interpret";
import { interpretSource } from "./userJobs";

const tx = (key: string, params?: Record<string, unknown>) => translate(`editor.interp.${key}` as never, params);
const ALPHAS: InterpretAlpha[] = ["straight", "ignore", "premul", "invert"];

export function InterpretDialog({ page, source, onClose }: { page: EditorPage; source: MediaSource; onClose: () => void }) {
  useLanguage();
  const own = originalOf(source);
  const [custom, setCustom] = useState(source.interp ? source.interp.fps > 0 : false);
  const [fps, setFps] = useState(source.interp?.fps || own.fps || 25);
  const [alpha, setAlpha] = useState<InterpretAlpha>((source.interp?.alpha as InterpretAlpha) ?? "straight");
  const [loops, setLoops] = useState(source.interp?.loops ?? 1);
  const choice = { fps: custom ? Math.round(fps * 1000) / 1000 : null, alpha, loops };
  const ok = () => {
    onClose();
    void interpretSource(page, source.id, choice);
  };
  const footer = (
    <>
      <button type="button" className="qn-comp__btn" onClick={onClose}>
        {translate("editor.comp.cancel")}
      </button>
      <button type="button" className="qn-comp__btn qn-comp__ok" data-interp-ok onClick={ok}>
        {translate("editor.comp.ok")}
      </button>
    </>
  );
  return (
    <Modal title={tx("title")} subtitle={source.name} width={460} onClose={onClose} onEnter={ok} footer={footer}>
      <div className="qn-comp" data-interp-dialog>
        <label className="qn-comp__check">
          <input type="radio" checked={!custom} onChange={() => setCustom(false)} />
          {tx("own", { v0: Math.round(own.fps * 1000) / 1000 })}
        </label>
        <label className="qn-comp__check">
          <input type="radio" data-interp-custom checked={custom} onChange={() => setCustom(true)} />
          {tx("as")}
          <input type="number" className="qn-comp__num" data-interp-fps min={1} max={999} step={0.001} value={fps} disabled={!custom} onChange={(e) => setFps(Math.min(999, Math.max(1, Number(e.target.value) || 1)))} />
        </label>
        <label className="qn-comp__row">
          <span className="qn-comp__label">{tx("alpha")}</span>
          <select value={alpha} onChange={(e) => setAlpha(e.target.value as InterpretAlpha)}>
            {ALPHAS.map((a) => (
              <option key={a} value={a}>
                {tx(`alpha_${a}`)}
              </option>
            ))}
          </select>
        </label>
        <label className="qn-comp__row">
          <span className="qn-comp__label">{tx("loops")}</span>
          <input type="number" className="qn-comp__num" min={1} max={1000} value={loops} onChange={(e) => setLoops(Math.min(1000, Math.max(1, Math.round(Number(e.target.value) || 1))))} />
        </label>
        <p className="qn-comp__note" data-interp-duration>{tx("duration", { v0: formatTc(interpretedDuration(source, choice), choice.fps ?? own.fps) })}</p>
        <p className="qn-comp__note">{tx("note")}</p>
      </div>
    </Modal>
  );
}
