// "Свойства" of a source; for a sequence its frame rate can be set, which
// recounts the duration and rebuilds the proxy.
import { useState, type ReactNode } from "react";
import { translate, useLanguage } from "../../core/texts";
import { Modal } from "../../frame";
import type { MediaSource } from "../../montage";
import type { EditorPage } from "../editorPages";
import { formatTc } from "../../montage/timecode";
import { buildProxy, setSequenceRate } from "./userJobs";

const tx = (key: string, params?: Record<string, unknown>) => translate(`editor.props.${key}` as never, params);

function tracksText(s: MediaSource): string {
  const parts = [s.hasVideo ? tx("picture") : "", s.hasAudio ? tx("sound") : ""].filter(Boolean);
  return parts.length ? parts.join(" + ") : "—";
}

export function SourceProperties({ page, source, onClose }: { page: EditorPage; source: MediaSource; onClose: () => void }) {
  useLanguage();
  const seq = source.kind === "seq";
  const [fps, setFps] = useState(source.fps || 25);
  const close = () => {
    if (seq && Math.abs(fps - source.fps) > 0.0005 && setSequenceRate(page, source.id, fps)) void buildProxy(page, source.id);
    onClose();
  };
  const row = (label: string, value: ReactNode) => (
    <div className="qn-comp__row">
      <span className="qn-comp__label">{label}</span>
      <span className="qn-comp__field">{value}</span>
    </div>
  );
  return (
    <Modal
      title={tx("title")}
      width={440}
      onClose={close}
      onEnter={close}
      footer={
        <button type="button" className="qn-comp__btn" data-props-close onClick={close}>
          {tx("close")}
        </button>
      }
    >
      <div className="qn-comp" data-source-props>
        {row(tx("name"), source.name)}
        {row(tx("duration"), formatTc(source.duration, source.fps || 25))}
        {row(tx("size"), source.w > 0 && source.h > 0 ? `${source.w}×${source.h}` : "—")}
        {row(
          tx("fps"),
          seq ? (
            <input type="number" className="qn-comp__num" data-props-fps min={1} max={240} step={0.001} value={fps} onChange={(e) => setFps(Math.min(240, Math.max(1, Number(e.target.value) || 1)))} />
          ) : source.fps > 0 ? (
            `${source.fps.toFixed(3)} fps`
          ) : (
            "—"
          ),
        )}
        {row(tx("tracks"), tracksText(source))}
        {row(tx("proxy"), source.proxy ? tx("proxy_yes") : tx("proxy_no"))}
        {seq && row(tx("sequence"), tx("frames", { v0: source.seq?.count ?? 0 }))}
        {seq && <p className="qn-comp__note">{tx("seq_note")}</p>}
      </div>
    </Modal>
  );
}
