// The export dialog: the format and its settings from the codec tables, the
// run with its progress and cancel, and the result with what was left out.
import { memo, useEffect, useState, type ReactNode } from "react";
import { appVersion } from "../../core/app";
import { getUiPrefs } from "../../core/settings/ui";
import { translate, useLanguage } from "../../core/texts";
import { Modal } from "../../frame";
import { Num as CompNum } from "../comps/CompSettingsDialog";
import {
  alphaMode, audioCodecsFor, AUDIO_KBPS, codecBuilt, codecDef, depthsFor, gopAsk, hasAudioTrack, hwFamily, hwFor, isAudioOnly, isSequence,
  profilesFor, QUALITY, rateModeAvailable, RATE_MODES, softEncoder, type RateMode,
} from "../../montage/export/codecs";
import { cancelDeliver, closeDeliver, deliverState, offeredFormats, setDeliverField, setDeliverOptions, startDeliver, subscribeDeliver, testEncoders, type DeliverState } from "./deliver";
import { gpuNoteText } from "./gpuNote";
import { addToRenderQueue } from "./queueRunner";
import { roughSize, type ExportOptions } from "../../montage/export/spec";
import "./export.css";

const tx = (key: string, params?: Record<string, unknown>) => translate(key as never, params);
const labelOf = (label: string) => (label.startsWith("ed.") ? tx(label) : label);

function Row({ label, children, tip }: { label: string; children: ReactNode; tip?: string | undefined }) {
  return (
    <label className="qn-deliver__row" title={tip}>
      <span className="qn-deliver__label">{label}</span>
      <span className="qn-deliver__field">{children}</span>
    </label>
  );
}

function Num({ attr, ...rest }: { value: number; min: number; max: number; step?: number; onChange: (v: number) => void; attr: string }) {
  return <CompNum {...rest} attrs={{ "data-deliver-field": attr }} />;
}

function Choice<T extends string | number>({ value, options, onChange, attr }: { value: T; options: { id: T; label: string; disabled?: boolean; tip?: string | undefined }[]; onChange: (v: T) => void; attr: string }) {
  return (
    <select data-deliver-field={attr} value={String(value)} onChange={(e) => onChange(options.find((o) => String(o.id) === e.target.value)!.id)}>
      {options.map((o) => (
        <option key={String(o.id)} value={String(o.id)} disabled={o.disabled} title={o.tip}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

function Settings({ s, hw }: { s: DeliverState; hw: string | null; lang: string }) {
  const o = s.options;
  const set = (p: Partial<ExportOptions>) => setDeliverOptions({ ...o, ...p });
  const names = [...(s.status?.sw ?? []), ...(s.status?.encoders ?? [])];
  const def = codecDef(o.codec);
  const comp = s.page.session.project().timelines.find((c) => c.id === s.compId);
  const profiles = profilesFor(def.id);
  const depths = depthsFor(def.id, s.status?.sw ?? []);
  const alpha = alphaMode(def.id, o.profile);
  const soft = softEncoder(def.id);
  const usedHw = o.useHw ? hw : null;
  const sound = hasAudioTrack(def.id);
  const video = !isAudioOnly(def.id);
  const gif = def.id === "gif";
  const rate = (m: RateMode | "size") => rateModeAvailable(def.id, m === "size" ? "vbr" : m, usedHw);
  const why = (m: RateMode | "size") => {
    const r = rate(m);
    return r.why ? tx(r.why, { v0: r.name }) : undefined;
  };
  const formats = offeredFormats().map((c) => {
    const built = !s.status || codecBuilt(c.id, names);
    return { id: c.id, label: labelOf(c.label) + (built ? "" : ` — ${tx("deliver.needs", { v0: c.needs })}`), disabled: !built };
  });
  return (
    <>
      <Row label={tx("deliver.format")}>
        <Choice attr="codec" value={def.id} options={formats} onChange={(codec) => set({ codec, profile: "" })} />
      </Row>
      <p className="qn-deliver__hint" data-deliver-hint>{tx(def.hint)}</p>
      {video && (
        <Row label={tx("deliver.quality")} tip={tx(QUALITY.find((q) => q.id === o.quality)?.hint ?? "")}>
          <Choice
            attr="quality"
            value={o.quality}
            options={[...QUALITY.map((q) => ({ id: q.id as ExportOptions["quality"], label: tx(q.label) })), ...(soft ? [] : [{ id: "custom" as const, label: tx("deliver.quality_custom") }])]}
            onChange={(quality) => set({ quality })}
          />
          {!soft && o.quality === "custom" && <Num attr="bitrate" value={o.bitrate} min={100} max={500000} onChange={(bitrate) => set({ bitrate })} />}
        </Row>
      )}
      {profiles && (
        <Row label={tx("deliver.profile")}>
          <Choice attr="profile" value={o.profile || (def.defaultProfile ?? "")} options={profiles.map((p) => ({ id: p.id, label: labelOf(p.label) }))} onChange={(profile) => set({ profile })} />
        </Row>
      )}
      {depths && (
        <Row label={tx("deliver.depth")}>
          <Choice attr="depth" value={Number(o.depth) || 8} options={depths.map((d) => ({ id: d, label: String(d) }))} onChange={(d) => set({ depth: String(d) })} />
        </Row>
      )}
      {alpha === "optional" && (
        <Row label={tx("deliver.alpha")}>
          <input type="checkbox" data-deliver-field="alpha" checked={o.alpha} onChange={(e) => set({ alpha: e.target.checked })} />
        </Row>
      )}
      {gopAsk(def.id) && (
        <Row label={tx("deliver.gop")}>
          <Num attr="gop" value={o.gop} min={0} max={10000} onChange={(gop) => set({ gop })} />
        </Row>
      )}
      {soft && (
        <Row label={tx("deliver.rate")} tip={why(o.rateMode)}>
          <Choice
            attr="rate"
            value={o.rateMode}
            options={[...RATE_MODES.map((m) => ({ id: m.id as ExportOptions["rateMode"], label: tx(m.label), disabled: !rate(m.id).ok, tip: why(m.id) ?? tx(m.hint) })), { id: "size" as const, label: tx("deliver.rate_size"), disabled: !rate("size").ok, tip: why("size") }]}
            onChange={(rateMode) => set({ rateMode })}
          />
        </Row>
      )}
      {soft && (o.rateMode === "cbr" || o.rateMode === "vbr" || o.rateMode === "vbr2") && (
        <Row label={tx("deliver.mbps")}>
          <Num attr="mbps" value={o.mbps} min={0.1} max={500} step={0.5} onChange={(mbps) => set({ mbps })} />
        </Row>
      )}
      {soft && (o.rateMode === "vbr" || o.rateMode === "vbr2") && (
        <Row label={tx("deliver.max_mbps")}>
          <Num attr="max-mbps" value={o.maxMbps} min={0.1} max={800} step={0.5} onChange={(maxMbps) => set({ maxMbps })} />
        </Row>
      )}
      {soft && o.rateMode === "size" && (
        <Row label={tx("deliver.fit_mb")}>
          <Num attr="fit-mb" value={o.fitMb} min={1} max={100000} onChange={(fitMb) => set({ fitMb })} />
        </Row>
      )}
      {video && !gif && (
        <Row label={tx("deliver.size")}>
          <Choice
            attr="size"
            value={o.sizeMode}
            options={[
              { id: "comp" as const, label: tx("deliver.size_comp", { v0: comp?.w, v1: comp?.h }) },
              { id: "50" as const, label: tx("deliver.size_50") },
              { id: "25" as const, label: tx("deliver.size_25") },
              { id: "custom" as const, label: tx("deliver.size_custom") },
            ]}
            onChange={(sizeMode) => set({ sizeMode })}
          />
          {o.sizeMode === "custom" && (
            <>
              <Num attr="out-w" value={o.outW} min={0} max={16384} onChange={(outW) => set({ outW })} />
              <Num attr="out-h" value={o.outH} min={0} max={16384} onChange={(outH) => set({ outH })} />
              <Choice attr="fit" value={o.outFit} options={(["fit", "fill", "stretch"] as const).map((id) => ({ id, label: tx(`deliver.${id}`) }))} onChange={(outFit) => set({ outFit })} />
            </>
          )}
        </Row>
      )}
      {video && !gif && (
        <Row label={tx("deliver.out_fps")}>
          <Num attr="out-fps" value={o.outFps} min={0} max={240} step={0.001} onChange={(outFps) => set({ outFps })} />
        </Row>
      )}
      {sound && (
        <>
          <Row label={tx("deliver.audio")}>
            <input type="checkbox" data-deliver-field="audio" checked={o.audio} onChange={(e) => set({ audio: e.target.checked })} />
            {o.audio && (
              <Choice attr="audio-codec" value={audioCodecsFor(def.id).includes(o.audioCodec) ? o.audioCodec : ""} options={[{ id: "", label: tx("deliver.default") }, ...audioCodecsFor(def.id).map((id) => ({ id, label: id }))]} onChange={(audioCodec) => set({ audioCodec })} />
            )}
          </Row>
          {o.audio && (
            <>
              <Row label={tx("deliver.audio_hz")}>
                <Choice attr="audio-hz" value={o.audioHz} options={[0, 44100, 48000].map((id) => ({ id, label: id ? String(id) : tx("deliver.default") }))} onChange={(audioHz) => set({ audioHz })} />
              </Row>
              <Row label={tx("deliver.audio_ch")}>
                <Choice attr="audio-ch" value={o.audioCh} options={[0, 1, 2].map((id) => ({ id, label: tx(["deliver.default", "deliver.mono", "deliver.stereo"][id]!) }))} onChange={(audioCh) => set({ audioCh })} />
              </Row>
              {AUDIO_KBPS[audioCodecsFor(def.id).includes(o.audioCodec) ? o.audioCodec : (audioCodecsFor(def.id)[0] ?? "")] && (
                <Row label={tx("deliver.audio_kbps")}>
                  <Num attr="audio-kbps" value={o.audioKbps} min={0} max={1024} onChange={(audioKbps) => set({ audioKbps })} />
                </Row>
              )}
              <Row label={tx("deliver.loudness")}>
                <Num attr="loudness" value={o.loudness} min={-70} max={0} onChange={(loudness) => set({ loudness })} />
              </Row>
            </>
          )}
        </>
      )}
      {video && !gif && !isSequence(def.id) && (
        <Row label={tx("deliver.color_tags")}>
          <Choice attr="color-tags" value={o.colorTags} options={[{ id: "" as const, label: tx("deliver.color_709") }, { id: "709full" as const, label: tx("deliver.color_709full") }, { id: "srgb" as const, label: tx("deliver.color_srgb") }]} onChange={(colorTags) => set({ colorTags })} />
        </Row>
      )}
      {gif && (
        <>
          <Row label={tx("deliver.gif_fps")}>
            <Num attr="gif-fps" value={o.gifFps} min={1} max={50} onChange={(gifFps) => set({ gifFps })} />
          </Row>
          <Row label={tx("deliver.gif_width")}>
            <Num attr="gif-width" value={o.gifWidth} min={16} max={3840} onChange={(gifWidth) => set({ gifWidth })} />
          </Row>
          <Row label={tx("deliver.gif_loop")}>
            <input type="checkbox" data-deliver-field="gif-loop" checked={o.gifLoop} onChange={(e) => set({ gifLoop: e.target.checked })} />
          </Row>
        </>
      )}
      {hwFamily(def.id) && (
        <Row label={tx("deliver.hw")}>
          {/* Offered only for an encoder that passed its trial here; none means software, with nothing to tick. */}
          {hw && <input type="checkbox" data-deliver-field="hw" checked={o.useHw} onChange={(e) => set({ useHw: e.target.checked })} />}
          {s.status ? (
            <span className="qn-deliver__muted" data-deliver-hw={hw ?? ""}>{hw ?? tx("deliver.hw_none")}</span>
          ) : (
            <span className="qn-deliver__muted" data-deliver-hw-probing>{tx("deliver.hw_probing")}</span>
          )}
          {!!s.status?.encoders.length && (
            <button type="button" className="qn-button" disabled={s.testing} onClick={() => void appVersion().catch(() => "").then((v) => testEncoders(v))}>
              {tx(s.testing ? "deliver.hw_testing" : "deliver.hw_test")}
            </button>
          )}
        </Row>
      )}
      {!!comp?.range && (
        <Row label={tx("deliver.range")}>
          <Choice attr="range" value={s.workArea ? "work" : "all"} options={[{ id: "work", label: tx("deliver.range_work") }, { id: "all", label: tx("deliver.range_all") }]} onChange={(v) => setDeliverField({ workArea: v === "work" })} />
        </Row>
      )}
      <Row label={tx("deliver.name")}>
        <input className="qn-deliver__name" data-deliver-field="name" value={s.name} onChange={(e) => setDeliverField({ name: e.target.value })} />
      </Row>
    </>
  );
}

// Progress patches the run a hundred times an export: the form, whose controlled
// inputs are written again on every render, stays as it is unless what it shows changed.
const sameForm = (a: DeliverState, b: DeliverState) =>
  a.page === b.page && a.compId === b.compId && a.options === b.options && a.workArea === b.workArea && a.name === b.name
  && a.status === b.status && a.tested === b.tested && a.testing === b.testing;
const Form = memo(Settings, (a: { s: DeliverState; hw: string | null; lang: string }, b: { s: DeliverState; hw: string | null; lang: string }) => a.hw === b.hw && a.lang === b.lang && sameForm(a.s, b.s));

function Outcome({ s }: { s: DeliverState }) {
  const run = s.run;
  if (run.phase === "running")
    return (
      <div className="qn-deliver__progress" data-deliver-progress={run.ratio.toFixed(3)}>
        <div className="qn-deliver__bar">
          <div style={{ width: `${Math.round(run.ratio * 100)}%` }} />
        </div>
        <span>{tx("deliver.rendering", { v0: Math.round(run.ratio * 100) })}</span>
      </div>
    );
  if (run.phase === "failed") return <p className="qn-deliver__error" data-deliver-error>{tx(run.error === "empty" ? "deliver.empty" : "deliver.failed", { v0: run.error })}</p>;
  if (run.phase === "cancelled") return <p className="qn-deliver__muted">{tx("deliver.cancelled")}</p>;
  if (run.phase !== "done") return null;
  const { result } = run;
  const left = [...result.dropped.map((d) => tx("deliver.dropped_clip", { v0: d.name })), ...result.skipped.map((n) => tx("deliver.dropped_comp", { v0: n }))];
  return (
    <div className="qn-deliver__result" data-deliver-path={result.path} data-deliver-route={result.route}>
      <p>{tx("deliver.done", { v0: result.path })}</p>
      {result.fell_back && <p className="qn-deliver__muted">{tx("deliver.fell_back")}</p>}
      {result.gpu_note && (
        <p className="qn-deliver__muted" data-deliver-gpu-note data-deliver-gpu-reason={result.gpu_note}>
          {tx("deliver.gpu_note", { v0: gpuNoteText(result.gpu_note, s.page.session.project()) })}
        </p>
      )}
      {result.smart_note && <p className="qn-deliver__muted">{result.smart_note}</p>}
      {left.length > 0 && (
        <div data-deliver-dropped={left.length}>
          <p>{tx("deliver.dropped")}</p>
          <ul>
            {left.map((l, i) => (
              <li key={i}>{l}</li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}

function Dialog({ s }: { s: DeliverState }) {
  const lang = useLanguage();
  const running = s.run.phase === "running";
  const hw = s.status ? hwFor(s.options.codec, s.status.encoders, s.tested) : null;
  const comp = s.page.session.project().timelines.find((c) => c.id === s.compId);
  const quality = (QUALITY.find((q) => q.id === s.options.quality) ?? QUALITY[1]!).value;
  const viewed = comp && !s.workArea ? { ...comp, range: null } : comp;
  const unavailable = s.status !== null && !s.status.available;
  // Composition mode keeps its render queue: the dialog adds to it as well as exporting now.
  const queueable = getUiPrefs().editTlMode === "fx";
  const footer = (
    <>
      {viewed && <span className="qn-deliver__muted qn-deliver__left">{tx("deliver.rough", { v0: Math.max(0.1, Math.round(roughSize(viewed, quality) * 10) / 10) })}</span>}
      {running ? (
        <button type="button" className="qn-button" data-deliver-cancel onClick={cancelDeliver}>
          {tx("deliver.cancel")}
        </button>
      ) : (
        <button type="button" className="qn-button" data-deliver-close onClick={closeDeliver}>
          {tx("deliver.close")}
        </button>
      )}
      {queueable && (
        <button type="button" className="qn-button" data-deliver-queue title={tx("deliver.queue_tip")} disabled={running} onClick={() => addToRenderQueue(s.page) && closeDeliver()}>
          {tx("deliver.queue")}
        </button>
      )}
      <button type="button" className="qn-button qn-button--main" data-deliver-start disabled={running || !!s.asking || unavailable || !codecBuilt(s.options.codec, [...(s.status?.sw ?? []), ...(s.status?.encoders ?? [])]) && !!s.status} onClick={() => void startDeliver(s.options.useHw ? hw : null)}>
        {tx("deliver.start")}
      </button>
    </>
  );
  return (
    <Modal title={tx("deliver.title")} subtitle={comp?.name} width={560} onClose={closeDeliver} footer={footer} attrs={{ "data-deliver": s.run.phase }}>
      <div className="qn-deliver">
        {unavailable && <p className="qn-deliver__error">{tx("deliver.no_ffmpeg")}</p>}
        <fieldset disabled={running} className="qn-deliver__settings">
          <Form s={s} hw={hw} lang={lang} />
        </fieldset>
        <Outcome s={s} />
      </div>
    </Modal>
  );
}

/** Mounted once by the editor body; shows the dialog while it is open. */
export function DeliverHost() {
  const [s, set] = useState(deliverState);
  useEffect(() => subscribeDeliver(set), []);
  return s?.shown ? <Dialog s={s} /> : null;
}
