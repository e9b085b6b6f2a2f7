// The layer properties the model may set on a picture or its caption, in
// words or in numbers: colours by name or code, weights, alignment,
// opacity, shadow and glow. What cannot be applied is named with a reason.
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";

export type LayerKind = "text" | "img" | "paint" | "frame" | "rect" | "ellipse" | "path";

export interface Shadow {
  x: number;
  y: number;
  blur: number;
  color: string;
  opacity: number;
}

/** What the properties change on a layer; only the named fields are set. */
export interface LayerPatch {
  color?: string;
  fill?: string;
  stroke?: { color: string; width: number };
  size?: number;
  weight?: number;
  italic?: boolean;
  align?: "left" | "center" | "right";
  opacity?: number;
  shadows?: Shadow[];
}

const COLOURS: Readonly<Record<string, string>> = {
  чёрный: "#000000", черный: "#000000", black: "#000000",
  белый: "#FFFFFF", white: "#FFFFFF",
  серый: "#808080", gray: "#808080", grey: "#808080",
  красный: "#E03131", red: "#E03131",
  розовый: "#FF69B4", pink: "#FF69B4",
  оранжевый: "#F76707", orange: "#F76707",
  жёлтый: "#F6C445", желтый: "#F6C445", yellow: "#F6C445",
  зелёный: "#37B24D", зеленый: "#37B24D", green: "#37B24D",
  бирюзовый: "#12B886", teal: "#12B886",
  голубой: "#4DABF7", cyan: "#4DABF7",
  синий: "#1C7ED6", blue: "#1C7ED6",
  фиолетовый: "#7950F2", purple: "#7950F2", violet: "#7950F2",
  коричневый: "#8D6E4A", brown: "#8D6E4A",
  бежевый: "#E8D9C5", beige: "#E8D9C5",
  золотой: "#D4AF37", gold: "#D4AF37",
  серебряный: "#C0C0C0", silver: "#C0C0C0",
};

const WEIGHTS: Readonly<Record<string, number>> = {
  тонкий: 300, thin: 300, light: 300,
  обычный: 400, normal: 400, regular: 400,
  средний: 500, medium: 500,
  полужирный: 600, semibold: 600,
  жирный: 700, bold: 700,
  чёрный: 900, черный: 900, black: 900,
};

const ALIGN: Readonly<Record<string, "left" | "center" | "right">> = {
  left: "left", влево: "left", слева: "left", "по левому краю": "left",
  center: "center", центр: "center", "по центру": "center",
  right: "right", вправо: "right", справа: "right", "по правому краю": "right",
};

/** A colour word or a hex code as "#RRGGBB"; null when it is neither. */
export function colourOf(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const v = value.trim().toLowerCase();
  if (Object.hasOwn(COLOURS, v)) return COLOURS[v]!;
  const hex = v.replace(/^#/, "");
  if (/^[0-9a-f]{6}$/.test(hex)) return `#${hex.toUpperCase()}`;
  if (/^[0-9a-f]{3}$/.test(hex)) return `#${[...hex].map((c) => c + c).join("").toUpperCase()}`;
  return null;
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const share = (v: number | null): number | null => {
  if (v === null) return null;
  const x = v > 1 ? v / 100 : v;
  return x >= 0 && x <= 1 ? x : null;
};
const within = (v: number | null, lo: number, hi: number): number | null => (v !== null && v >= lo && v <= hi ? v : null);

function shadowOf(value: unknown): Shadow | null {
  const base: Shadow = { x: 0, y: 4, blur: 12, color: "#000000", opacity: 0.35 };
  if (value === true || value === "") return base;
  if (typeof value === "string") {
    const w = value.toLowerCase();
    if (w.includes("мягк") || w.includes("soft")) return { ...base, blur: 24, opacity: 0.28 };
    if (["жёстк", "жестк", "hard", "резк"].some((x) => w.includes(x))) return { ...base, blur: 3, opacity: 0.5 };
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const r = value as Rec;
  const out = { ...base };
  const ranged = (v: unknown, lo: number, hi: number, key: "x" | "y" | "blur"): boolean => {
    if (v === undefined) return true;
    const x = within(num(v), lo, hi);
    if (x === null) return false;
    out[key] = x;
    return true;
  };
  if (!ranged(r.x ?? r.dx, -500, 500, "x") || !ranged(r.y ?? r.dy, -500, 500, "y") || !ranged(r.blur ?? r.soft ?? r.softness, 0, 500, "blur")) return null;
  if (r.color !== undefined) {
    const c = colourOf(r.color);
    if (!c) return null;
    out.color = c;
  }
  if (r.opacity !== undefined) {
    const o = share(num(r.opacity));
    if (o === null) return null;
    out.opacity = o;
  }
  return out;
}

function glowOf(value: unknown): Shadow | null {
  let color: string | null = "#FFFFFF";
  let blur: number | null = 18;
  if (typeof value === "string") color = colourOf(value);
  else if (typeof value === "object" && value !== null && !Array.isArray(value)) {
    const r = value as Rec;
    if (r.color !== undefined) color = colourOf(r.color);
    const radius = r.blur ?? r.radius;
    if (radius !== undefined) blur = within(num(radius), 0, 500);
  } else if (value !== true) return null;
  return color && blur !== null ? { x: 0, y: 0, blur, color, opacity: 0.9 } : null;
}

const weightOf = (v: unknown): number | null => {
  if (typeof v === "string") return Object.hasOwn(WEIGHTS, v.trim().toLowerCase()) ? WEIGHTS[v.trim().toLowerCase()]! : null;
  const x = within(num(v), 100, 900);
  return x === null ? null : Math.round(x / 100) * 100;
};

type Apply = (value: unknown, patch: LayerPatch) => boolean;

function put<K extends keyof LayerPatch>(p: LayerPatch, key: K, value: LayerPatch[K] | null | undefined): boolean {
  if (value === null || value === undefined) return false;
  p[key] = value;
  return true;
}

const PROPS: Readonly<Record<string, { kinds: "text" | "other" | "all"; apply: Apply }>> = {
  color: { kinds: "text", apply: (v, p) => put(p, "color", colourOf(v)) },
  fill: { kinds: "other", apply: (v, p) => put(p, "fill", colourOf(v)) },
  stroke: {
    kinds: "all",
    apply: (v, p) => {
      const r = typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Rec) : null;
      const color = colourOf(r ? r.color : v);
      const width = r && r.width !== undefined ? num(r.width) : 2;
      if (!color || width === null || width <= 0) return false;
      p.stroke = { color, width };
      return true;
    },
  },
  size: {
    kinds: "text",
    apply: (v, p) => {
      const x = within(num(v), 4, 800);
      if (x === null) return false;
      p.size = Math.round(x);
      return true;
    },
  },
  weight: { kinds: "text", apply: (v, p) => put(p, "weight", weightOf(v)) },
  italic: { kinds: "text", apply: (v, p) => put(p, "italic", typeof v === "boolean" ? v : null) },
  align: { kinds: "text", apply: (v, p) => put(p, "align", typeof v === "string" && Object.hasOwn(ALIGN, v.trim().toLowerCase()) ? ALIGN[v.trim().toLowerCase()] : null) },
  opacity: {
    kinds: "all",
    apply: (v, p) => {
      const o = share(num(v));
      if (o === null) return false;
      p.opacity = o;
      return true;
    },
  },
  shadow: { kinds: "all", apply: (v, p) => addShadow(p, shadowOf(v)) },
  glow: { kinds: "all", apply: (v, p) => addShadow(p, glowOf(v)) },
};

function addShadow(p: LayerPatch, s: Shadow | null): boolean {
  if (!s) return false;
  p.shadows = [...(p.shadows ?? []), s];
  return true;
}

export const PROP_NAMES = Object.keys(PROPS);

const fits = (kinds: "text" | "other" | "all", kind: string | null) => kinds === "all" || (kinds === "text") === (kind === "text");
const shown = (v: unknown): string => (typeof v === "string" ? v : (JSON.stringify(v) ?? String(v))).slice(0, 40);

/** The patch for one layer, the names set, and one refusal text per property that did not apply. */
export function applyProps(kind: string | null, props: Rec): { patch: LayerPatch; set: string[]; refused: string[] } {
  const patch: LayerPatch = {};
  const set: string[] = [];
  const refused: string[] = [];
  for (const [name, value] of Object.entries(props)) {
    if (value === undefined || value === null || (value === "" && name !== "shadow")) continue;
    const prop = Object.hasOwn(PROPS, name) ? PROPS[name]! : null;
    let why: string | null = null;
    if (!prop) why = t("tool.props.unknown");
    else if (!fits(prop.kinds, kind)) why = t("tool.props.kind", { v0: kind ?? "?" });
    else if (!prop.apply(value, patch)) why = t("tool.props.value", { v0: shown(value) });
    if (why) refused.push(`${name} — ${why}`);
    else set.push(name);
  }
  return { patch, set, refused };
}
