// The composition settings dialog: one working copy, three tabs, nothing
// reaches the project before "ОК".
import { useEffect, useRef, useState, type ReactNode } from "react";
import { engineFlag } from "../../core/model/defaults";
import { appStore } from "../../core/store/appStore";
import { translate, useLanguage } from "../../core/texts";
import { Modal } from "../../frame";
import { closeCompDialog, compDialogState, confirmCompDialog, subscribeCompDialog, type CompDialogState } from "./compDialog";
import {
  BUILTIN_PRESETS, STANDARD_RATES, choosePreset, findPreset, fromSource, isDropRate, ownPresets, ratioLabel, savePreset, selectedPreset, typedSize,
  type Anchor, type FitNew, type SizePreset, type WorkingCopy,
} from "./settings";
import { TimeField } from "./TimeField";
import "./comps.css";

const tx = (key: string, params?: Record<string, unknown>) => translate(`editor.comp.${key}` as never, params);
const ANCHORS: Anchor[] = ["tl", "t", "tr", "l", "c", "r", "bl", "b", "br"];
const FITS: FitNew[] = ["fit", "fill", "stretch", "none"];

function useSettings(): Record<string, unknown> {
  const [settings, set] = useState(() => appStore.getState().data?.settings ?? {});
  useEffect(() => appStore.subscribe(() => set(appStore.getState().data?.settings ?? {})), []);
  return settings as Record<string, unknown>;
}

function storePresets(list: SizePreset[]): void {
  const { data, persist } = appStore.getState();
  if (data) persist({ ...data, settings: { ...data.settings, compPresets: list } });
}

function Row({ label, children, tip }: { label: string; children: ReactNode; tip?: string }) {
  return (
    <label className="qn-comp__row" title={tip}>
      <span className="qn-comp__label">{label}</span>
      <span className="qn-comp__field">{children}</span>
    </label>
  );
}

function Segments<T extends string>({ value, options, onChange }: { value: T; options: { id: T; label: string; tip?: string }[]; onChange: (v: T) => void }) {
  return (
    <span className="qn-comp__seg" role="radiogroup">
      {options.map((o) => (
        <button key={o.id} type="button" role="radio" aria-checked={o.id === value} data-on={o.id === value ? "" : undefined} title={o.tip} onClick={() => onChange(o.id)}>
          {o.label}
        </button>
      ))}
    </span>
  );
}

export function Num({ value, min, max, step = 1, onChange, attrs }: { value: number; min: number; max: number; step?: number; onChange: (v: number) => void; attrs?: Record<string, string> }) {
  return (
    <input
      type="number"
      className="qn-comp__num"
      {...attrs}
      value={value}
      min={min}
      max={max}
      step={step}
      onChange={(e) => {
        const v = Number(e.target.value);
        if (e.target.value !== "" && Number.isFinite(v)) onChange(Math.min(max, Math.max(min, v)));
      }}
    />
  );
}

function PresetRow({ wc, set, own, sources }: { wc: WorkingCopy; set: (w: WorkingCopy) => void; own: SizePreset[]; sources: CompDialogState["page"]["session"] }) {
  const [picking, setPicking] = useState(false);
  const chosen = selectedPreset(own, wc.w, wc.h, wc.fps);
  const clips = sources.project().sources.filter((s) => s.hasVideo && s.w > 0 && s.h > 0);
  const pick = (id: string) => {
    if (id === "clip") return setPicking(true);
    const p = findPreset(own, id);
    if (p) set(choosePreset(wc, p));
  };
  const option = (p: SizePreset) => (
    <option key={p.id} value={p.id}>{`${p.label} · ${p.w}×${p.h}`}</option>
  );
  return (
    <Row label={tx("preset")}>
      {picking ? (
        <select
          data-comp-clip-pick
          autoFocus
          value=""
          onChange={(e) => {
            const src = clips.find((s) => s.id === e.target.value);
            if (src) set(fromSource(wc, src));
            setPicking(false);
          }}
          onBlur={() => setPicking(false)}
        >
          <option value="">{tx("pick_clip")}</option>
          {clips.map((s) => (
            <option key={s.id} value={s.id}>{`${s.name} — ${s.w}×${s.h}${s.fps > 0 ? ` · ${Math.round(s.fps * 1000) / 1000}` : ""}`}</option>
          ))}
        </select>
      ) : (
        <select data-comp-preset value={chosen} onChange={(e) => pick(e.target.value)}>
          {chosen === "custom" && <option value="custom">{tx("preset_custom")}</option>}
          {own.length > 0 && <optgroup label={tx("preset_mine")}>{own.map(option)}</optgroup>}
          {BUILTIN_PRESETS.map((g) => (
            <optgroup key={g.group} label={tx(`group_${g.group}`)}>
              {g.items.map(option)}
            </optgroup>
          ))}
          {clips.length > 0 && <option value="clip">{tx("like_clip")}</option>}
        </select>
      )}
      <button type="button" className="qn-comp__mini" title={tx("preset_add")} data-comp-preset-add onClick={() => storePresets(savePreset(own, wc.w, wc.h, wc.fps))}>
        +
      </button>
      <button
        type="button"
        className="qn-comp__mini"
        title={tx("preset_remove")}
        disabled={!chosen.startsWith("c:")}
        onClick={() => storePresets(own.filter((p) => p.id !== chosen))}
      >
        −
      </button>
    </Row>
  );
}

function MainTab({ state, wc, set, own }: { state: CompDialogState; wc: WorkingCopy; set: (w: WorkingCopy) => void; own: SizePreset[] }) {
  const [locked, setLocked] = useState(true);
  const standard = STANDARD_RATES.find((r) => Math.abs(r - wc.fps) < 0.001);
  const [customRate, setCustomRate] = useState(standard === undefined);
  const size = (side: "w" | "h", v: number) => set({ ...wc, ...typedSize(side, v, wc.w, wc.h, locked) });
  const rate = (fps: number) => set({ ...wc, fps, dropFrame: wc.dropFrame && isDropRate(fps) });
  return (
    <>
      <PresetRow wc={wc} set={set} own={own} sources={state.page.session} />
      <Row label={tx("size")}>
        <input type="number" className="qn-comp__num" data-comp-w min={16} max={16384} step={2} defaultValue={wc.w} key={`w${wc.w}`} onBlur={(e) => size("w", Number(e.target.value))} onKeyDown={(e) => e.key === "Enter" && size("w", Number(e.currentTarget.value))} />
        <span className="qn-comp__x">×</span>
        <input type="number" className="qn-comp__num" data-comp-h min={16} max={16384} step={2} defaultValue={wc.h} key={`h${wc.h}`} onBlur={(e) => size("h", Number(e.target.value))} onKeyDown={(e) => e.key === "Enter" && size("h", Number(e.currentTarget.value))} />
        <button type="button" className="qn-comp__mini" data-on={locked ? "" : undefined} title={tx("lock")} onClick={() => setLocked(!locked)}>
          {locked ? "🔒" : "🔓"}
        </button>
      </Row>
      <p className="qn-comp__ratio" data-comp-ratio>{`${ratioLabel(wc.w, wc.h)} · ${tx("square_px")}`}</p>
      <Row label={tx("fps")} tip={tx("fps_tip")}>
        <select
          data-comp-fps
          value={customRate ? "custom" : String(standard ?? wc.fps)}
          onChange={(e) => {
            if (e.target.value === "custom") return setCustomRate(true);
            setCustomRate(false);
            rate(Number(e.target.value));
          }}
        >
          {STANDARD_RATES.map((r) => (
            <option key={r} value={String(r)}>{String(r)}</option>
          ))}
          <option value="custom">{tx("fps_custom")}</option>
        </select>
        {customRate && <Num value={wc.fps} min={1} max={240} step={0.001} onChange={rate} attrs={{ "data-comp-fps-custom": "" }} />}
        <label className="qn-comp__check">
          <input type="checkbox" disabled={!isDropRate(wc.fps)} checked={wc.dropFrame && isDropRate(wc.fps)} onChange={(e) => set({ ...wc, dropFrame: e.target.checked })} />
          {tx("drop")}
        </label>
      </Row>
      <Row label={tx("tc_start")}>
        <TimeField value={wc.tcStart} fps={wc.fps} dropFrame={wc.dropFrame} min={0} onChange={(v) => set({ ...wc, tcStart: v })} attrs={{ "data-comp-tc": "" }} />
        <span className="qn-comp__note-inline">{tx("tc_base", { v0: Math.round(wc.fps) })}</span>
      </Row>
      <Row label={tx("duration")}>
        <Segments
          value={wc.durMode}
          options={[
            { id: "auto", label: tx("dur_auto"), tip: tx("dur_auto_tip") },
            { id: "fixed", label: tx("dur_fixed"), tip: tx("dur_fixed_tip") },
          ]}
          onChange={(m) => set({ ...wc, durMode: m, durSec: m === "fixed" && !(wc.durSec > 0) ? 60 : wc.durSec })}
        />
        {wc.durMode === "fixed" && <TimeField value={wc.durSec} fps={wc.fps} dropFrame={wc.dropFrame} min={0.04} onChange={(v) => set({ ...wc, durSec: v })} />}
      </Row>
      <Row label={tx("bg")}>
        <input type="color" value={wc.bg ?? "#000000"} onChange={(e) => set({ ...wc, bg: e.target.value })} />
        <span className="qn-comp__hex">{(wc.bg ?? "#000000").toUpperCase()}</span>
      </Row>
      <h4 className="qn-comp__section">{tx("clips_tracks")}</h4>
      <Row label={tx("fit_new")}>
        <Segments value={wc.fitNew} options={FITS.map((f) => ({ id: f, label: tx(f) }))} onChange={(f) => set({ ...wc, fitNew: f })} />
      </Row>
      <Row label={tx("sound")}>
        <span>{`48 ${tx("khz")}`}</span>
      </Row>
    </>
  );
}

function MoreTab({ state, wc, set, mblur }: { state: CompDialogState; wc: WorkingCopy; set: (w: WorkingCopy) => void; mblur: boolean }) {
  return (
    <>
      <Row label={tx("anchor")}>
        <span className="qn-comp__anchors" data-comp-anchor={wc.anchor}>
          {ANCHORS.map((a) => (
            <button key={a} type="button" title={tx(`anchor.${a}`)} data-on={a === wc.anchor ? "" : undefined} onClick={() => set({ ...wc, anchor: a })} />
          ))}
        </span>
      </Row>
      <p className="qn-comp__note">{tx("anchor_note")}</p>
      <h4 className="qn-comp__section">{tx("mblur")}</h4>
      <Row label={tx("shutter_angle")}>
        <Num value={wc.shutterAngle} min={0} max={720} onChange={(v) => set({ ...wc, shutterAngle: v })} />°
      </Row>
      <Row label={tx("shutter_phase")}>
        <Num value={wc.shutterPhase} min={-360} max={360} onChange={(v) => set({ ...wc, shutterPhase: v })} />°
      </Row>
      {mblur && (
        <>
          <Row label={tx("mb_samples")}>
            <Num value={wc.mbSamples} min={2} max={64} onChange={(v) => set({ ...wc, mbSamples: v, mbLimit: Math.max(wc.mbLimit, v) })} />
            <span className="qn-comp__note-inline">{tx("mb_limit")}</span>
            <Num value={wc.mbLimit} min={Math.max(16, wc.mbSamples)} max={256} onChange={(v) => set({ ...wc, mbLimit: v })} />
          </Row>
          <p className="qn-comp__note">{tx("mblur_note")}</p>
        </>
      )}
      <h4 className="qn-comp__section">{tx("nesting")}</h4>
      <label className="qn-comp__check">
        <input type="checkbox" checked={wc.keepRate} onChange={(e) => set({ ...wc, keepRate: e.target.checked })} />
        {tx("keep_rate")}
      </label>
      <p className="qn-comp__note">{tx("keep_rate_note")}</p>
      {state.mode === "create" && (
        <Row label={tx("tracks")}>
          {tx("tracks_v")} <Num value={wc.tracksV} min={1} max={20} onChange={(v) => set({ ...wc, tracksV: v })} attrs={{ "data-comp-tracks-v": "" }} />
          {tx("tracks_a")} <Num value={wc.tracksA} min={0} max={20} onChange={(v) => set({ ...wc, tracksA: v })} attrs={{ "data-comp-tracks-a": "" }} />
        </Row>
      )}
    </>
  );
}

function ColorTab({ wc, set, depth }: { wc: WorkingCopy; set: (w: WorkingCopy) => void; depth: boolean }) {
  return (
    <>
      {depth && (
        <>
          <Row label={tx("depth")}>
            <Segments
              value={String(wc.depth) as "8" | "16" | "32"}
              options={[
                { id: "8", label: tx("depth8") },
                { id: "16", label: tx("depth16") },
                { id: "32", label: tx("depth32") },
              ]}
              onChange={(d) => set({ ...wc, depth: Number(d) as 8 | 16 | 32, linear: d === "8" ? false : wc.linear })}
            />
          </Row>
          <p className="qn-comp__note">{tx("depth_note")}</p>
        </>
      )}
      <Row label={tx("space")}>
        <span>sRGB / Rec.709</span>
      </Row>
      {depth && (
        <>
          <label className="qn-comp__check">
            <input type="checkbox" disabled={wc.depth === 8} checked={wc.linear && wc.depth !== 8} onChange={(e) => set({ ...wc, linear: e.target.checked })} />
            {tx("linear")}
          </label>
          <p className="qn-comp__note">{tx("linear_note")}</p>
        </>
      )}
    </>
  );
}

type TabId = "main" | "more" | "color";

function Dialog({ state }: { state: CompDialogState }) {
  useLanguage();
  const settings = useSettings();
  const [wc, setWc] = useState(state.start);
  // Enter in a field takes its value and confirms in the same key press: the ref has it already.
  const latest = useRef(wc);
  const set = (next: WorkingCopy) => {
    latest.current = next;
    setWc(next);
  };
  const [tab, setTab] = useState<TabId>("main");
  const own = ownPresets(settings.compPresets);
  const ok = () => confirmCompDialog(state, latest.current);
  const footer = (
    <>
      <button type="button" className="qn-comp__btn qn-comp__left" data-comp-save-preset onClick={() => storePresets(savePreset(own, wc.w, wc.h, wc.fps))}>
        {tx("save_preset")}
      </button>
      <button type="button" className="qn-comp__btn" data-comp-cancel onClick={closeCompDialog}>
        {tx("cancel")}
      </button>
      <button type="button" className="qn-comp__btn qn-comp__ok" data-comp-ok onClick={ok}>
        {tx("ok")}
      </button>
    </>
  );
  return (
    <Modal title={tx(state.mode === "create" ? "title_new" : "title")} width={496} onClose={closeCompDialog} onEnter={ok} footer={footer}>
      <div className="qn-comp" data-comp-dialog={state.mode} data-comp-tab-shown={tab}>
        <Row label={tx("name")}>
          <input className="qn-comp__name" data-comp-name-field autoFocus={state.mode === "create"} placeholder={tx("name_ph")} value={wc.name} onChange={(e) => set({ ...wc, name: e.target.value })} />
        </Row>
        <div className="qn-comp__tabs" role="tablist">
          {(["main", "more", "color"] as TabId[]).map((id) => (
            <button key={id} type="button" role="tab" aria-selected={tab === id} data-comp-dialog-tab={id} onClick={() => setTab(id)}>
              {tx(`tab_${id}`)}
            </button>
          ))}
        </div>
        <div className="qn-comp__page">
          {tab === "main" && <MainTab state={state} wc={wc} set={set} own={own} />}
          {tab === "more" && <MoreTab state={state} wc={wc} set={set} mblur={engineFlag(settings, "mblur")} />}
          {tab === "color" && <ColorTab wc={wc} set={set} depth={engineFlag(settings, "depth")} />}
        </div>
      </div>
    </Modal>
  );
}

/** Mounted once by the editor body; shows the dialog while one is open. */
export function CompSettingsHost() {
  const [state, setState] = useState(compDialogState);
  useEffect(() => subscribeCompDialog(setState), []);
  if (!state) return null;
  return <Dialog key={`${state.mode}:${state.page.key}`} state={state} />;
}

