// The keyframe velocity and interpolation dialogs: both act on every
// selected key of every clip, filled from the first selected key.
import { useState, type FormEvent, type KeyboardEvent, type ReactNode } from "react";
import { t } from "../../../core/texts";
import type { TimelineClip } from "../../../montage/clip";
import { paramKeys, type ClipPatch } from "../../../montage/params/clipparams";
import { applyVelocity, setSelectionKind, velocityFigures, type KeySelection } from "../../../montage/params/graphs";
import { KEY_TIME_TOLERANCE, type KeyKind, type Keyframe } from "../../../montage/params/keyframes";
import "./keys.css";

/** The selected keys of one clip. */
export interface KeyTarget {
  clip: TimelineClip;
  selection: KeySelection;
}

export interface KeyDialogProps {
  targets: readonly KeyTarget[];
  onPatch(clipId: string, patch: ClipPatch): void;
  onClose(): void;
}

export function firstSelectedKey(targets: readonly KeyTarget[]): Keyframe | undefined {
  for (const { clip, selection } of targets) {
    for (const [param, times] of Object.entries(selection)) {
      const k = paramKeys(clip, param)?.find((key) => times.some((x) => Math.abs(key.t - x) <= KEY_TIME_TOLERANCE));
      if (k) return k;
    }
  }
  return undefined;
}

function Frame({ title, onSubmit, onClose, children }: { title: string; onSubmit(): void; onClose(): void; children: ReactNode }) {
  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSubmit();
    onClose();
  };
  const escape = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.stopPropagation();
    onClose();
  };
  return (
    <form className="qn-keydialog" role="dialog" noValidate aria-label={title} onSubmit={submit} onKeyDown={escape}>
      <h2>{title}</h2>
      {children}
      <footer>
        <button type="button" onClick={onClose}>
          {t("graph.cancel")}
        </button>
        <button type="submit">{t("graph.ok")}</button>
      </footer>
    </form>
  );
}

const clampInfluence = (text: string, fallback: number): number => {
  const n = Number(text.replace(",", "."));
  if (!Number.isFinite(n)) return fallback;
  return Math.round(Math.min(100, Math.max(0.1, n)) * 10) / 10;
};

export function KeyVelocityDialog({ targets, onPatch, onClose }: KeyDialogProps) {
  const start = velocityFigures(firstSelectedKey(targets));
  const [inText, setIn] = useState(String(start.in));
  const [outText, setOut] = useState(String(start.out));
  const apply = () => {
    const vin = clampInfluence(inText, start.in);
    const vout = clampInfluence(outText, start.out);
    for (const { clip, selection } of targets) onPatch(clip.id, applyVelocity(clip, selection, vin, vout));
  };
  const field = (label: string, value: string, set: (v: string) => void) => (
    <label>
      <span>{label}</span>
      <input type="number" aria-label={label} min={0.1} max={100} step={0.1} value={value} onChange={(e) => set(e.currentTarget.value)} />
    </label>
  );
  return (
    <Frame title={t("graph.velocity.title")} onSubmit={apply} onClose={onClose}>
      {field(t("graph.velocity.in"), inText, setIn)}
      {field(t("graph.velocity.out"), outText, setOut)}
    </Frame>
  );
}

const CURRENT = "current";
/** The dialog's own order of the kinds. */
const DIALOG_KINDS: readonly KeyKind[] = ["lin", "bez", "hold", "auto"];

export function KeyInterpDialog({ targets, onPatch, onClose }: KeyDialogProps) {
  const [choice, setChoice] = useState<string>(firstSelectedKey(targets)?.ki ?? CURRENT);
  const apply = () => {
    if (choice === CURRENT) return;
    for (const { clip, selection } of targets) onPatch(clip.id, setSelectionKind(clip, selection, choice as KeyKind));
  };
  return (
    <Frame title={t("graph.interp.title")} onSubmit={apply} onClose={onClose}>
      <label>
        <span>{t("graph.interp.temporal")}</span>
        <select aria-label={t("graph.interp.temporal")} value={choice} onChange={(e) => setChoice(e.currentTarget.value)}>
          <option value={CURRENT}>{t("graph.interp.current")}</option>
          {DIALOG_KINDS.map((k) => (
            <option key={k} value={k}>
              {t(`ae.ki.${k}`)}
            </option>
          ))}
        </select>
      </label>
    </Frame>
  );
}
