// The key menu of a parameter row: the frame's key value, the key kind,
// curve and animation presets, saving a preset, deleting keys, links and
// the modifier. It acts on the selected keys of the row, or the key on the
// current frame when none is selected.
import { useState, type DragEvent, type KeyboardEvent, type ReactNode } from "react";
import { t } from "../../../core/texts";
import type { TimelineClip } from "../../../montage/clip";
import { chainPatches, deleteKeys, keyAt, paramKeys, paramModifier, setClipKeysKind, setParamKeys, setParamModifier, stopAnimating, toggleSepXY, type ClipPatch } from "../../../montage/params/clipparams";
import { sourceTime } from "../../../montage/params/cliptime";
import { rowParts } from "../../../montage/params/expr/rows";
import { applyCurvePreset, curvePresetRange, CURVE_PRESETS, type CurvePreset } from "../../../montage/params/graphs";
import { bezierEase, setKey, type KeyKind } from "../../../montage/params/keyframes";
import { MODIFIER_CATALOGUE, modifierAvailable, newModifier, type ModifierType } from "../../../montage/params/modifiers";
import { displayUnit, paramDescriptor } from "../../../montage/params/params";
import { applicablePresets, applyPreset, presetFromKeys, setPresetDrag, type AnimationPreset } from "../presets";
import "./keys.css";

export interface KeyMenuProps {
  clip: TimelineClip;
  /** A parameter id or a composite row id. */
  param: string;
  label: string;
  /** The playhead, timeline seconds. */
  t: number;
  /** Source times of the row's selected keys; the frame's key when empty. */
  selected?: readonly number[];
  presets: readonly AnimationPreset[];
  onPatch(patch: ClipPatch): void;
  onSavePreset(preset: AnimationPreset): void;
  /** "Ссылки": the caller opens the links submenu. */
  onLinks?(): void;
  /** "Настроить…" and a newly chosen modifier: the caller shows the modifier's popover in place of the menu. */
  onEditModifier?(param: string): void;
  onClose(): void;
}

const KINDS: readonly { kind: KeyKind; key: string; hint?: string }[] = [
  { kind: "bez", key: "key.menu.smooth", hint: "F9" },
  { kind: "lin", key: "key.menu.linear" },
  { kind: "auto", key: "key.menu.autosmooth" },
  { kind: "hold", key: "key.menu.hold" },
];

interface ItemProps {
  label: string;
  hint?: string | undefined;
  disabled?: boolean;
  checked?: boolean;
  onClick(): void;
  onDragStart?(e: DragEvent<HTMLButtonElement>): void;
  children?: ReactNode;
}

function Item({ label, hint, disabled, checked, onClick, onDragStart, children }: ItemProps) {
  return (
    <button
      type="button"
      role={checked === undefined ? "menuitem" : "menuitemradio"}
      aria-checked={checked}
      className="qn-keymenu-item"
      disabled={disabled}
      onClick={onClick}
      draggable={onDragStart ? true : undefined}
      onDragStart={onDragStart}
    >
      {children}
      <span>{label}</span>
      {hint ? <span className="qn-keymenu-hint">{hint}</span> : null}
    </button>
  );
}

const Title = ({ text, hint }: { text: string; hint?: string | undefined }) => (
  <div className="qn-keymenu-title">
    {text}
    {hint ? <span className="qn-keymenu-hint"> · {hint}</span> : null}
  </div>
);

/** A small picture of a preset's timing curve. */
export function CurvePicture({ preset }: { preset: CurvePreset }) {
  const points = Array.from({ length: 33 }, (_, j) => {
    const u = j / 32;
    return `${(u * 20).toFixed(2)},${(14 - bezierEase(preset.out[0], preset.out[1], preset.in[0], preset.in[1], u) * 12).toFixed(2)}`;
  }).join(" ");
  return (
    <svg className="qn-keycurve" width="22" height="16" viewBox="0 0 22 16" aria-hidden="true">
      <polyline points={points} fill="none" stroke="currentColor" strokeWidth="1.2" />
    </svg>
  );
}

function ValueField({ clip, part, at, onPatch }: { clip: TimelineClip; part: string; at: number; onPatch(patch: ClipPatch): void }) {
  const key = keyAt(clip, part, at);
  const desc = paramDescriptor(clip, part);
  const unit = desc ? displayUnit(desc) : { factor: 1, decimals: 2, suffix: "" };
  const shown = typeof key?.v === "number" ? (key.v * unit.factor).toFixed(unit.decimals) : "";
  const [draft, setDraft] = useState(shown);
  if (!key || typeof key.v !== "number") return null;
  const commit = () => {
    const n = Number(draft.replace(",", "."));
    if (draft.trim() === "" || !Number.isFinite(n)) return setDraft(shown);
    onPatch(setParamKeys(clip, part, setKey(paramKeys(clip, part), key.t, n / unit.factor)));
  };
  return (
    <input
      aria-label={desc?.label ?? part}
      value={draft}
      onChange={(e) => setDraft(e.currentTarget.value)}
      onBlur={commit}
      onKeyDown={(e) => e.key === "Enter" && commit()}
    />
  );
}

function SavePreset({ labels, onSave, onCancel }: { labels: string[]; onSave(label: string): void; onCancel(): void }) {
  const [name, setName] = useState(t("key.menu.preset_default"));
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") onSave(name);
    if (e.key === "Escape") {
      e.stopPropagation();
      onCancel();
    }
  };
  return (
    <>
      <input aria-label={t("key.menu.preset_save")} autoFocus value={name} onChange={(e) => setName(e.currentTarget.value)} onKeyDown={onKey} />
      <div className="qn-keymenu-note">
        {t("key.menu.preset_goes")} {labels.join(", ")}
      </div>
    </>
  );
}

export function KeyMenu({ clip, param, label, t: at, selected = [], presets, onPatch, onSavePreset, onLinks, onEditModifier, onClose }: KeyMenuProps) {
  const [saving, setSaving] = useState(false);
  const parts = rowParts(clip, param);
  const u = sourceTime(clip, at);
  const times = selected.length > 0 ? selected : [u];
  const keyCount = Math.max(0, ...parts.map((p) => paramKeys(clip, p)?.length ?? 0));
  const frameKey = parts.map((p) => keyAt(clip, p, at)).find((k) => k !== undefined);
  const firstSelected = parts.map((p) => paramKeys(clip, p)?.find((k) => times.some((x) => Math.abs(k.t - x) <= 1e-6))).find((k) => k);
  const current = (firstSelected ?? frameKey)?.ki;
  const done = (patch: ClipPatch) => {
    onPatch(patch);
    onClose();
  };
  const eachPart = (step: (cur: TimelineClip, p: string) => ClipPatch) => chainPatches(clip, parts.map((p) => (cur: TimelineClip) => step(cur, p)));
  const curveRange = curvePresetRange(paramKeys(clip, parts[0]!), selected);
  const offered = applicablePresets(presets, clip);
  const modifier = parts.length === 1 ? paramModifier(clip, parts[0]!) : undefined;
  const keyed = parts.filter((p) => (paramKeys(clip, p)?.length ?? 0) > 0);
  const canSplit = param === "xy" || param === "x" || param === "y";

  return (
    <div className="qn-keymenu" role="menu" aria-label={label}>
      {parts.length === 1 && frameKey ? <ValueField clip={clip} part={parts[0]!} at={at} onPatch={onPatch} /> : null}
      {canSplit ? <Item label={t("key.menu.split_xy")} checked={clip.sepXY === true} onClick={() => done(toggleSepXY(clip))} /> : null}

      <Title text={t("key.menu.kind")} hint={current ? undefined : t("key.menu.no_key")} />
      {KINDS.map(({ kind, key, hint }) => (
        <Item key={kind} label={t(key)} hint={hint} checked={current === kind} disabled={!current} onClick={() => done(eachPart((cur, p) => setClipKeysKind(cur, p, times, kind)))} />
      ))}

      <div className="qn-keymenu-sep" />
      <Title text={t("graph.curve.menu")} hint={curveRange ? t("graph.curve.hint", { v0: curveRange[1] - curveRange[0] }) : t("graph.curve.need_two")} />
      {curveRange
        ? CURVE_PRESETS.map((c) => (
            <Item key={c.id} label={t(c.titleKey)} onClick={() => done(eachPart((cur, p) => setParamKeys(cur, p, applyCurvePreset(paramKeys(cur, p), selected, c))))}>
              <CurvePicture preset={c} />
            </Item>
          ))
        : null}

      {offered.length > 0 ? (
        <>
          <Title text={t("key.menu.preset_apply")} />
          {offered.map((p) => (
            <Item key={p.id} label={p.label} onClick={() => done(applyPreset(clip, p, at))} onDragStart={(e) => setPresetDrag(e.dataTransfer, p)} />
          ))}
        </>
      ) : null}
      {keyed.length > 0 ? (
        saving ? (
          <SavePreset
            labels={keyed.map((p) => paramDescriptor(clip, p)?.label ?? p)}
            onCancel={() => setSaving(false)}
            onSave={(name) => {
              const preset = presetFromKeys([{ clip, params: keyed }], name);
              if (preset) onSavePreset(preset);
              onClose();
            }}
          />
        ) : (
          <Item label={t("key.menu.preset_save")} onClick={() => setSaving(true)} />
        )
      ) : null}

      <div className="qn-keymenu-sep" />
      {frameKey || selected.length > 0 ? (
        <Item
          label={selected.length > 1 ? t("key.menu.delete_some", { v0: selected.length }) : t("key.menu.delete_one")}
          onClick={() => done(eachPart((cur, p) => deleteKeys(cur, p, times, at)))}
        />
      ) : null}
      {keyed.length > 0 ? <Item label={t("key.menu.delete_all", { v0: label })} onClick={() => done(eachPart((cur, p) => stopAnimating(cur, p, at)))} /> : null}
      {onLinks ? <Item label={t("key.menu.links")} onClick={onLinks} /> : null}

      {parts.length === 1 ? (
        <>
          <div className="qn-keymenu-sep" />
          <Title text={t("key.menu.modifier")} hint={modifier ? t("key.menu.modifier_set") : undefined} />
          {modifier ? (
            <>
              <Item label={t("key.menu.modifier_edit")} onClick={() => onEditModifier?.(parts[0]!)} />
              <Item label={t("key.menu.modifier_remove")} onClick={() => done(setParamModifier(clip, parts[0]!, undefined))} />
            </>
          ) : (
            MODIFIER_CATALOGUE.filter((m) => !m.retired && modifierAvailable(m.type, keyCount)).map((m) => (
              <Item
                key={m.type}
                label={t(m.titleKey)}
                onClick={() => {
                  // With an editor to show, the new modifier opens in it; the caller replaces the menu.
                  const patch = setParamModifier(clip, parts[0]!, newModifier(m.type as ModifierType));
                  if (!onEditModifier) return done(patch);
                  onPatch(patch);
                  onEditModifier(parts[0]!);
                }}
              />
            ))
          )}
        </>
      ) : null}
    </div>
  );
}
