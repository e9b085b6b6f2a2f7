// The popover that edits one keyframe modifier. Every change is normalised
// and handed out at once; the caller stores it as one undoable step.
import { t } from "../../core/texts";
import { modifierInfo, modifierTitle, normalizeModifier, type KeyframeModifier } from "../../montage/params/modifiers";
import "./ModifierPopover.css";

export interface ModifierPopoverProps {
  modifier: KeyframeModifier;
  /** The label of the parameter the modifier belongs to. */
  paramLabel: string;
  /** The composition's frame rate; 25 when unknown. */
  fps?: number | undefined;
  /** The modifier was called for a range of keys, not the whole track. */
  forRange?: boolean;
  /** A normalised modifier, or undefined when it is removed. */
  onChange(next: KeyframeModifier | undefined): void;
  onClose(): void;
}

const ICONS: Readonly<Record<string, string>> = {
  loopOut: "↻",
  loopIn: "↺",
  pingPong: "⇄",
  overshoot: "≋",
  inertia: "⤓",
  time: "↗",
  noise: "∿",
  wiggle: "〰",
  expr: "ƒ",
};

interface FieldProps {
  label: string;
  value: number;
  min?: number;
  max?: number;
  step?: number;
  decimals?: number;
  unit?: string;
  tip?: string;
  /** What the field shows after a count (×) or in place of 0 (∞). */
  suffix?: string;
  onValue(v: number): void;
}

function round(v: number, decimals: number | undefined): number {
  if (decimals === undefined) return v;
  const f = 10 ** decimals;
  return Math.round(v * f) / f;
}

function NumberField({ label, value, min, max, step, decimals, unit, tip, suffix, onValue }: FieldProps) {
  return (
    <label className="qn-kmod-row" title={tip}>
      <span>{label}</span>
      <input
        type="number"
        aria-label={label}
        value={round(value, decimals)}
        {...(min !== undefined ? { min } : {})}
        {...(max !== undefined ? { max } : {})}
        step={step ?? "any"}
        onChange={(e) => {
          const v = e.currentTarget.valueAsNumber;
          if (!Number.isFinite(v)) return;
          onValue(Math.min(max ?? Infinity, Math.max(min ?? -Infinity, v)));
        }}
      />
      <span className="qn-kmod-unit">{suffix ?? unit ?? ""}</span>
    </label>
  );
}

function fpsOf(fps: number | undefined): number {
  return typeof fps === "number" && Number.isFinite(fps) && fps > 0 ? fps : 25;
}

function TypeFields({ m, fps, set }: { m: KeyframeModifier; fps: number; set: (patch: Record<string, unknown>) => void }) {
  const frames = (label: string, key: "from" | "to" | "blendIn" | "blendOut", value: number, tip: string) => (
    <NumberField label={label} value={Math.round(value * fps)} step={1} tip={tip} onValue={(f) => set({ [key]: Math.round(f) / fps })} />
  );
  switch (m.type) {
    case "loopOut":
    case "loopIn":
    case "pingPong":
      return (
        <NumberField
          label={t("keymod.cycles")}
          value={m.cycles}
          min={0}
          max={99}
          step={1}
          tip={t("keymod.cycles.tip")}
          suffix={m.cycles === 0 ? "∞" : "×"}
          onValue={(v) => set({ cycles: Math.round(v) })}
        />
      );
    case "overshoot":
      return (
        <>
          <NumberField label={t("keymod.power")} value={m.power} min={0} max={200} step={1} unit="%" tip={t("keymod.power.tip")} onValue={(v) => set({ power: v })} />
          <NumberField label={t("keymod.bounces")} value={m.bounces} min={1} max={8} step={1} onValue={(v) => set({ bounces: v })} />
        </>
      );
    case "inertia":
      return <NumberField label={t("keymod.dur")} value={m.dur} min={0.02} max={5} step={0.05} decimals={2} unit={t("prop.unit.sec")} onValue={(v) => set({ dur: v })} />;
    case "time":
      return (
        <>
          <NumberField label={t("keymod.delta")} value={m.delta} step={0.01} decimals={2} tip={t("keymod.delta.tip")} onValue={(v) => set({ delta: v })} />
          <NumberField
            label={t("keymod.frames")}
            value={Math.round(m.secs * fps)}
            min={1}
            max={9999}
            step={1}
            onValue={(f) => set({ secs: Math.round(f) / fps })}
          />
          <div className="qn-kmod-rate">{t("keymod.per_second", { v0: (m.delta / m.secs).toFixed(2) })}</div>
        </>
      );
    case "noise":
      return (
        <>
          <NumberField label={t("keymod.scale")} value={m.scale} min={0.01} max={100} step={0.01} unit={t("prop.unit.sec")} onValue={(v) => set({ scale: v })} />
          <NumberField label={t("keymod.strength")} value={m.strength} step={0.5} onValue={(v) => set({ strength: v })} />
          <NumberField label={t("keymod.offset")} value={m.offset} tip={t("keymod.offset.tip")} onValue={(v) => set({ offset: v })} />
          <NumberField label={t("keymod.phase")} value={m.phase} tip={t("keymod.phase.tip")} onValue={(v) => set({ phase: v })} />
          <NumberField label={t("keymod.depth")} value={m.depth} min={0} max={4} step={1} tip={t("keymod.depth.tip")} onValue={(v) => set({ depth: v })} />
          {frames(t("keymod.from"), "from", m.from, t("keymod.range.tip"))}
          {frames(t("keymod.to"), "to", m.to, t("keymod.range.tip"))}
          {frames(t("keymod.blend_in"), "blendIn", m.blendIn, t("keymod.blend.tip"))}
          {frames(t("keymod.blend_out"), "blendOut", m.blendOut, t("keymod.blend.tip"))}
        </>
      );
    default:
      return null;
  }
}

export function ModifierPopover({ modifier, paramLabel, fps, forRange, onChange, onClose }: ModifierPopoverProps) {
  const info = modifierInfo(modifier.type);
  const set = (patch: Record<string, unknown>) => {
    const next = normalizeModifier({ ...modifier, ...patch });
    if (next) onChange(next);
  };
  return (
    <div className="qn-kmod" role="dialog" aria-label={modifierTitle(modifier.type)} data-modifier={modifier.type}>
      <div className="qn-kmod-title">
        <span className="qn-kmod-icon" aria-hidden="true">
          {ICONS[modifier.type] ?? "•"}
        </span>
        {modifierTitle(modifier.type)}
      </div>
      {info && <div className="qn-kmod-hint">{t(info.hintKey)}</div>}
      <div className="qn-kmod-param">
        {t("keymod.param")} {paramLabel}
      </div>
      <label className="qn-kmod-row">
        <span>{t("keymod.on")}</span>
        <input type="checkbox" aria-label={t("keymod.on")} checked={modifier.on} onChange={(e) => set({ on: e.currentTarget.checked })} />
      </label>
      <TypeFields m={modifier} fps={fpsOf(fps)} set={set} />
      {forRange && <div className="qn-kmod-note">{t("keymod.range_note")}</div>}
      <div className="qn-kmod-buttons">
        <button type="button" onClick={onClose}>
          {t("keymod.apply")}
        </button>
        <button
          type="button"
          onClick={() => {
            onChange(undefined);
            onClose();
          }}
        >
          {t("keymod.reset")}
        </button>
      </div>
    </div>
  );
}
