// One row of an item's effect list: the grip, its on/off switch, its name,
// its parameters and a delete button. The board's own effects and the
// registry effects (by their field table) share it.
import type { ReactNode } from "react";
import { effectDef } from "../../montage/effects/registry";
import type { BoardEditor } from "../board/editor";
import { ColourInput, gestureOf, Slider } from "../inspector/fields";
import type { Effect } from "../model/types";
import { cvText } from "../texts";
import { OWN_FIELDS, effectNum, isOwnEffect } from "./records";

export const effectLabel = (type: string): string => (isOwnEffect(type) ? cvText(`fx.${type}`) : (effectDef(type)?.label ?? type));

interface RowProps {
  editor: BoardEditor;
  fx: Effect;
  open: boolean;
  onOpen(): void;
  onChange(next: Effect): void;
  onRemove(): void;
  onGrip?: (e: React.PointerEvent) => void;
  children?: ReactNode;
}

function OwnFields({ editor, fx, onChange }: { editor: BoardEditor; fx: Effect; onChange(next: Effect): void }) {
  const drag = gestureOf(editor);
  const fields = OWN_FIELDS[fx.type] ?? {};
  const even = fx.type === "innerShadow" && fx.mode === "even";
  return (
    <>
      {Object.entries(fields)
        .filter(([k]) => !(fx.type === "innerShadow" && (even ? k === "x" || k === "y" : k === "spread")))
        .map(([k, r]) => (
          <Slider key={k} label={cvText(`fx.f.${k}`)} field={`${fx.type}-${k}`} value={effectNum(fx, k, r.lo)} lo={r.lo} hi={r.hi} step={r.step} onChange={(v) => onChange({ ...fx, [k]: v })} onDrag={drag} />
        ))}
      {(fx.type === "shadow" || fx.type === "innerShadow") && (
        <div className="cv-line">
          <span className="cv-line__label">{cvText("fx.f.color")}</span>
          <ColourInput value={typeof fx.color === "string" ? fx.color : "#000000"} onChange={(hex) => onChange({ ...fx, color: hex })} />
        </div>
      )}
      {fx.type === "innerShadow" && (
        <label className="cv-line">
          <input type="checkbox" checked={even} onChange={(e) => onChange({ ...fx, mode: e.target.checked ? "even" : undefined, spread: fx.spread ?? 0 })} />
          <span className="cv-line__label">{cvText("fx.f.even")}</span>
        </label>
      )}
      {fx.type === "blur" && (
        <label className="cv-line">
          <input type="checkbox" checked={fx.clip !== false} onChange={(e) => onChange({ ...fx, clip: e.target.checked })} />
          <span className="cv-line__label">{cvText("fx.f.clip")}</span>
        </label>
      )}
    </>
  );
}

function RegistryFields({ editor, fx, onChange }: { editor: BoardEditor; fx: Effect; onChange(next: Effect): void }) {
  const drag = gestureOf(editor);
  const def = effectDef(fx.type);
  if (!def) return null;
  return (
    <>
      {Object.entries(def.fields).map(([k, spec]) => {
        if (typeof spec.dflt === "string" && /^#/.test(spec.dflt))
          return (
            <div key={k} className="cv-line">
              <span className="cv-line__label">{spec.label ?? k}</span>
              <ColourInput value={typeof fx[k] === "string" ? (fx[k] as string) : spec.dflt} onChange={(hex) => onChange({ ...fx, [k]: hex })} />
            </div>
          );
        if (typeof spec.dflt !== "number") return null;
        const lo = spec.lo ?? 0;
        const hi = spec.hi ?? Math.max(1, spec.dflt * 4);
        const v = typeof fx[k] === "number" ? (fx[k] as number) : spec.dflt;
        return <Slider key={k} label={spec.label ?? k} field={`${fx.type}-${k}`} value={v} lo={lo} hi={hi} step={spec.u === "int" ? 1 : (hi - lo) / 200} onChange={(n) => onChange({ ...fx, [k]: n })} onDrag={drag} />;
      })}
    </>
  );
}

export function EffectRow({ editor, fx, open, onOpen, onChange, onRemove, onGrip, children }: RowProps) {
  return (
    <div className={`cv-fxrow${open ? " cv-fxrow--open" : ""}${fx.on === false ? " cv-fxrow--off" : ""}`} data-effect={fx.type} data-effect-id={fx.id}>
      <div className="cv-fxrow__head">
        {onGrip && (
          <span className="cv-sec__grip" onPointerDown={onGrip}>
            ⋮
          </span>
        )}
        <input type="checkbox" checked={fx.on !== false} data-effect-on={fx.id} onChange={(e) => onChange({ ...fx, on: e.target.checked })} />
        <button type="button" className="cv-fxrow__name" onClick={onOpen}>
          {effectLabel(fx.type)}
        </button>
        <button type="button" className="cv-fxrow__del" title={cvText("fx.delete")} onClick={onRemove}>
          ✕
        </button>
      </div>
      {open && (
        <div className="cv-fxrow__body">
          {isOwnEffect(fx.type) ? <OwnFields editor={editor} fx={fx} onChange={onChange} /> : <RegistryFields editor={editor} fx={fx} onChange={onChange} />}
          {children}
        </div>
      )}
    </div>
  );
}

interface ListedProps {
  editor: BoardEditor;
  fx: Effect;
  /** The item's whole effect list, which a change or a removal rewrites. */
  list: readonly Effect[];
  editing: string | null;
  setEditing(id: string | null): void;
  setEffects(list: Effect[]): void;
  onGrip?: ((e: React.PointerEvent) => void) | undefined;
  children?: ReactNode;
}

/** A row of the item's effect list, opened one at a time. */
export function ListedEffectRow({ editor, fx, list, editing, setEditing, setEffects, onGrip, children }: ListedProps) {
  return (
    <EffectRow
      editor={editor}
      fx={fx}
      open={editing === fx.id}
      onOpen={() => setEditing(editing === fx.id ? null : (fx.id ?? null))}
      onChange={(next) => setEffects(list.map((e) => (e.id === fx.id ? next : e)))}
      onRemove={() => setEffects(list.filter((e) => e.id !== fx.id))}
      {...(onGrip ? { onGrip } : {})}
    >
      {children}
    </EffectRow>
  );
}
