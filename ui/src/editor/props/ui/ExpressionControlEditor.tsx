// The fields of an expression control in the effect inspector. Each change
// hands out the effect's changed fields; the caller stores them.
import type { ReactNode } from "react";
import { t } from "../../../core/texts";
import type { ClipObject } from "../../../montage/clip";
import { montageSource, type Composition } from "../../../montage/composition";
import { expressionControl, menuItems, MENU_ITEMS_MAX, type ControlField } from "../../../montage/params/exprcontrols";
import "./PanelView.css";

export interface ExpressionControlEditorProps {
  effect: ClipObject;
  comp?: Composition | undefined;
  onChange(fields: Record<string, unknown>): void;
}

const SLIDER_LIMIT = 1_000_000;

function numberOf(v: unknown, dflt: number): number {
  return typeof v === "number" && Number.isFinite(v) ? v : dflt;
}

export function ExpressionControlEditor({ effect, comp, onChange }: ExpressionControlEditorProps) {
  const control = expressionControl(effect.type);
  if (!control) return null;
  const value = (f: ControlField) => effect[f.id] ?? control.defaults[f.id];
  const row = (f: ControlField, input: ReactNode) => (
    <label key={f.id} className="qn-panel-row">
      <span>{t(f.labelKey)}</span>
      {input}
    </label>
  );
  return (
    <div className="qn-xctl" title={t("ae.xctl.hint")}>
      {control.fields.map((f) => {
        const label = t(f.labelKey);
        switch (f.editor) {
          case "number": {
            const k = 10 ** (f.decimals ?? 0);
            const limit = control.type === "xslider" ? SLIDER_LIMIT : Infinity;
            return row(
              f,
              <input
                type="number"
                aria-label={label}
                step={f.step}
                value={Math.round(numberOf(value(f), 0) * k) / k}
                onChange={(e) => {
                  const n = Number(e.target.value);
                  if (e.target.value !== "" && Number.isFinite(n)) onChange({ [f.id]: Math.min(limit, Math.max(-limit, n)) });
                }}
              />,
            );
          }
          case "check":
            return row(f, <input type="checkbox" aria-label={label} checked={numberOf(value(f), 0) !== 0} onChange={(e) => onChange({ [f.id]: e.target.checked ? 1 : 0 })} />);
          case "colour":
            return row(f, <input type="color" aria-label={label} value={String(value(f))} onChange={(e) => onChange({ [f.id]: e.target.value })} />);
          case "layer": {
            const layers = comp ? montageSource().layerOrder(comp) : [];
            return row(
              f,
              <select aria-label={label} value={typeof value(f) === "string" ? String(value(f)) : ""} onChange={(e) => onChange({ [f.id]: e.target.value || null })}>
                <option value="">{t("ae.xctl.none")}</option>
                {layers.map((c, i) => (
                  <option key={c.id} value={c.id}>{`${i + 1}. ${montageSource().displayName(c)}`}</option>
                ))}
              </select>,
            );
          }
          case "menu": {
            const items = menuItems(effect.items);
            return row(
              f,
              <select aria-label={label} value={Math.min(items.length, Math.max(1, Math.round(numberOf(value(f), 1))))} onChange={(e) => onChange({ [f.id]: Number(e.target.value) })}>
                {items.map((item, i) => (
                  <option key={i} value={i + 1}>
                    {item}
                  </option>
                ))}
              </select>,
            );
          }
          case "items":
            return row(
              f,
              <input
                type="text"
                aria-label={label}
                title={t("ae.xctl.items.tip")}
                maxLength={MENU_ITEMS_MAX}
                value={String(value(f) ?? "")}
                onChange={(e) => onChange({ [f.id]: e.target.value.slice(0, MENU_ITEMS_MAX) })}
              />,
            );
        }
      })}
    </div>
  );
}
