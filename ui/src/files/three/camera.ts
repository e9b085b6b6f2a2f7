// The viewer's orbit camera: its state, the navigation presets that map the
// pointer to orbit, pan and dolly, the wheel, and the fit to the models' bounds.
export interface Orbit {
  theta: number;
  phi: number;
  dist: number;
  tx: number;
  ty: number;
  tz: number;
}

export type Vec3 = [number, number, number];
export type NavPreset = "blender" | "maya" | "c4d" | "houdini";
export type NavAction = "orbit" | "pan" | "dolly";

export interface Bounds {
  min: Vec3;
  max: Vec3;
}

export const FOV_DEG = 45;
export const NEAR = 0.01;
export const FAR = 10_000;
const PHI_MARGIN = 0.03;
const ORBIT_RATE = 0.008;
const PAN_RATE = 0.0016;
const DOLLY_RATE = 0.004;
const MIN_DIST = 0.02;
const WHEEL_STEP = 1.12;

export const startOrbit = (): Orbit => ({ theta: 0.9, phi: 1, dist: 6, tx: 0, ty: 0, tz: 0 });

const clampPhi = (phi: number): number => Math.min(Math.PI - PHI_MARGIN, Math.max(PHI_MARGIN, phi));

/** Where the camera stands: target + distance × (sin φ sin θ, cos φ, sin φ cos θ). */
export function cameraPosition(o: Orbit): Vec3 {
  const s = Math.sin(o.phi);
  return [o.tx + o.dist * s * Math.sin(o.theta), o.ty + o.dist * Math.cos(o.phi), o.tz + o.dist * s * Math.cos(o.theta)];
}

/** The camera's right and up axes when it looks at the target with the world's Y up. */
export function cameraAxes(o: Orbit): { right: Vec3; up: Vec3 } {
  const st = Math.sin(o.theta);
  const ct = Math.cos(o.theta);
  const sp = Math.sin(o.phi);
  const cp = Math.cos(o.phi);
  return { right: [ct, 0, -st], up: [-st * cp, sp, -ct * cp] };
}

interface Modifiers {
  alt: boolean;
  shift: boolean;
  ctrl: boolean;
}

type Rule = [button: number, mods: Partial<Modifiers>, action: NavAction];

// First match wins, so the plainer binding of a button comes after its modified ones.
const PRESETS: Record<NavPreset, Rule[]> = {
  blender: [
    [1, { shift: true }, "pan"],
    [1, { ctrl: true }, "dolly"],
    [1, {}, "orbit"],
  ],
  maya: [
    [0, { alt: true }, "orbit"],
    [1, { alt: true }, "pan"],
    [2, { alt: true }, "dolly"],
    [1, {}, "pan"],
  ],
  c4d: [
    [1, { alt: true }, "orbit"],
    [0, { alt: true }, "pan"],
    [1, { shift: true }, "pan"],
    [2, { alt: true }, "dolly"],
    [1, {}, "orbit"],
  ],
  houdini: [
    [0, { alt: true }, "orbit"],
    [1, { alt: true }, "pan"],
    [2, { alt: true }, "dolly"],
  ],
};

/** What a press of this button with these modifiers does under the preset, or null. */
export function navAction(preset: NavPreset, button: number, mods: Partial<Modifiers>): NavAction | null {
  const held: Modifiers = { alt: !!mods.alt, shift: !!mods.shift, ctrl: !!mods.ctrl };
  for (const [b, want, action] of PRESETS[preset] ?? PRESETS.blender) {
    if (b !== button) continue;
    const keys = Object.keys(held) as (keyof Modifiers)[];
    if (keys.every((k) => held[k] === !!want[k])) return action;
  }
  return null;
}

/** The orbit after a drag of (dx, dy) pixels doing the action. */
export function drag(o: Orbit, action: NavAction, dx: number, dy: number): Orbit {
  if (action === "orbit") return { ...o, theta: o.theta - dx * ORBIT_RATE, phi: clampPhi(o.phi - dy * ORBIT_RATE) };
  if (action === "dolly") return { ...o, dist: Math.max(MIN_DIST, o.dist * (1 + dy * DOLLY_RATE)) };
  const k = o.dist * PAN_RATE;
  const { right, up } = cameraAxes(o);
  return {
    ...o,
    tx: o.tx - dx * k * right[0] + dy * k * up[0],
    ty: o.ty - dx * k * right[1] + dy * k * up[1],
    tz: o.tz - dx * k * right[2] + dy * k * up[2],
  };
}

/** A wheel turn: away (positive delta) multiplies the distance by 1.12, closer divides. */
export function wheel(o: Orbit, deltaY: number): Orbit {
  if (deltaY === 0) return o;
  return { ...o, dist: deltaY > 0 ? o.dist * WHEEL_STEP : o.dist / WHEEL_STEP };
}

export interface Fit {
  orbit: Orbit;
  /** Where the floor grid goes and the scale it takes. */
  gridY: number;
  gridScale: number;
}

/** The camera that frames the bounds and the grid that suits their size. */
export function fitBounds(b: Bounds): Fit {
  const radius = Math.max(0.05, Math.hypot(b.max[0] - b.min[0], b.max[1] - b.min[1], b.max[2] - b.min[2]) / 2);
  const dist = (radius / Math.sin((FOV_DEG * Math.PI) / 180 / 2)) * 1.25;
  const mid = (i: 0 | 1 | 2): number => (b.min[i] + b.max[i]) / 2;
  return {
    orbit: { theta: 0.9, phi: 1.1, dist, tx: mid(0), ty: mid(1), tz: mid(2) },
    gridY: b.min[1],
    gridScale: gridScale(radius),
  };
}

export function gridScale(radius: number): number {
  return 10 ** Math.round(Math.log10(Math.max(0.000001, radius / 5)));
}
