// Expression controls: effect types that only hold values for expressions.
// They draw nothing and give the encoder no filter; the effect list offers
// them under their own section, in the layered editing mode only.
import { currentLanguage, t, withLanguage, type Language } from "../../core/texts";
import type { FieldTable } from "./fieldTypes";
import type { ClipObject } from "../clip";

export type ControlEditor = "number" | "check" | "colour" | "layer" | "menu" | "items";

export interface ControlField {
  id: string;
  labelKey: string;
  editor: ControlEditor;
  step?: number;
  decimals?: number;
}

export interface ExpressionControl {
  type: string;
  titleKey: string;
  defaults: Readonly<Record<string, unknown>>;
  fields: readonly ControlField[];
}

export const CONTROL_CATEGORY = "generator";
export const CONTROL_HINT_KEY = "ae.xctl.hint";
export const CONTROL_SECTION_KEY = "ae.xctl.section";
export const MENU_ITEMS_MAX = 2000;

const num = (id: string, step: number, decimals: number, labelKey: string): ControlField => ({ id, labelKey, editor: "number", step, decimals });

export const EXPRESSION_CONTROLS: readonly ExpressionControl[] = [
  { type: "xslider", titleKey: "ae.xctl.xslider", defaults: { v: 0 }, fields: [num("v", 0.1, 2, "ae.xctl.slider")] },
  { type: "xangle", titleKey: "ae.xctl.xangle", defaults: { v: 0 }, fields: [num("v", 1, 1, "ae.xctl.angle")] },
  { type: "xcheck", titleKey: "ae.xctl.xcheck", defaults: { v: 0 }, fields: [{ id: "v", labelKey: "ae.xctl.check", editor: "check" }] },
  { type: "xcolor", titleKey: "ae.xctl.xcolor", defaults: { c: "#ff0000" }, fields: [{ id: "c", labelKey: "ae.xctl.colour", editor: "colour" }] },
  {
    type: "xpoint",
    titleKey: "ae.xctl.xpoint",
    defaults: { x: 0, y: 0 },
    fields: [num("x", 1, 1, "ae.xctl.point_x"), num("y", 1, 1, "ae.xctl.point_y")],
  },
  { type: "xlayer", titleKey: "ae.xctl.xlayer", defaults: { layer: null }, fields: [{ id: "layer", labelKey: "ae.xctl.layer", editor: "layer" }] },
  {
    type: "xmenu",
    titleKey: "ae.xctl.xmenu",
    defaults: { v: 1, items: "" },
    fields: [
      { id: "v", labelKey: "ae.xctl.menu", editor: "menu" },
      { id: "items", labelKey: "ae.xctl.items", editor: "items" },
    ],
  },
];

const byType = new Map(EXPRESSION_CONTROLS.map((c) => [c.type, c]));

export function expressionControl(type: unknown): ExpressionControl | undefined {
  return typeof type === "string" ? byType.get(type) : undefined;
}

/** A control's title in a language (the current one by default). */
export function controlTitle(type: string, language?: Language): string | undefined {
  const c = byType.get(type);
  if (!c) return undefined;
  return language ? withLanguage(language, () => t(c.titleKey)) : t(c.titleKey);
}

/** The label of a control's field in a language. */
export function controlFieldLabel(type: string, field: string, language?: Language): string | undefined {
  const f = byType.get(type)?.fields.find((x) => x.id === field);
  if (!f) return undefined;
  return language ? withLanguage(language, () => t(f.labelKey)) : t(f.labelKey);
}

/** The property name of a point control's two coordinates. */
export const pointPropertyLabel = (language?: Language): string => (language ? withLanguage(language, () => t("ae.xctl.point")) : t("ae.xctl.point"));

/** The menu control's items: the text split at "|", trimmed, empty ones dropped; three numbered ones when none. */
export function menuItems(items: unknown): string[] {
  const text = typeof items === "string" ? items.slice(0, MENU_ITEMS_MAX) : "";
  const out = text
    .split("|")
    .map((s) => s.trim())
    .filter((s) => s !== "");
  return out.length > 0 ? out : [1, 2, 3].map((n) => t("ae.xctl.option", { v0: n }));
}

const numberOf = (v: unknown, dflt: number) => (typeof v === "number" && Number.isFinite(v) ? v : dflt);

/** The one-line summary a control shows in the effect list. */
export function controlSummary(fx: ClipObject): string | undefined {
  const c = expressionControl(fx.type);
  if (!c) return undefined;
  const v = (k: string) => fx[k] ?? c.defaults[k];
  switch (c.type) {
    case "xslider":
      return String(Math.round(numberOf(v("v"), 0) * 100) / 100);
    case "xangle":
      return `${Math.round(numberOf(v("v"), 0))}°`;
    case "xcheck":
      return numberOf(v("v"), 0) ? t("ae.xctl.on") : t("ae.xctl.off");
    case "xcolor":
      return String(v("c"));
    case "xpoint":
      return `${Math.round(numberOf(v("x"), 0))}, ${Math.round(numberOf(v("y"), 0))}`;
    case "xlayer":
      return v("layer") !== null && v("layer") !== undefined ? "●" : t("ae.xctl.none");
    case "xmenu":
      return String(Math.round(numberOf(v("v"), 1)));
    default:
      return undefined;
  }
}

const labelled = new Map<string, FieldTable>();

/** A control's animatable fields labelled in the current language. */
export function controlFields(type: string, fields: FieldTable): FieldTable {
  const key = `${currentLanguage()}|${type}`;
  const known = labelled.get(key);
  if (known) return known;
  const out: Record<string, FieldTable[string]> = {};
  for (const [field, spec] of Object.entries(fields)) out[field] = { ...spec, label: controlFieldLabel(type, field) ?? field };
  labelled.set(key, out);
  return out;
}
