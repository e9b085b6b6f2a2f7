// The effect shaders of the WebGL2 engine as whole fragment sources, by
// pass kind and by colour shader kind.
import { PASS, SHADER } from "../passes";
import { BALANCE, COLOR, HUE, LEVELS, NOISE, TONE, VIBRANCE, VIGNETTE } from "./colourKinds";
import { COMMON, CORE_ENTRY, VERTEX } from "./common";
import { FAMILY, FAMILY_ENTRY } from "./family";
import { DIRMIX, DISPLACE, FIR, GEN, GEQ, KEY, PIXFILL, PIXSUM, SCAN } from "./familyKinds";

export { VERTEX };

const FAMILY_BODIES: Readonly<Record<number, string>> = {
  [PASS.fir]: FIR,
  [PASS.scan]: SCAN,
  [PASS.geq]: GEQ,
  [PASS.displace]: DISPLACE,
  [PASS.pixsum]: PIXSUM,
  [PASS.pixfill]: PIXFILL,
  [PASS.dirmix]: DIRMIX,
  [PASS.key]: KEY,
  [PASS.gen]: GEN,
};

const COLOUR_BODIES: Readonly<Record<number, string>> = {
  [SHADER.color]: COLOR,
  [SHADER.hue]: HUE,
  [SHADER.levels]: LEVELS,
  [SHADER.balance]: BALANCE,
  [SHADER.vibrance]: VIBRANCE,
  [SHADER.tone]: TONE,
  [SHADER.vignette]: VIGNETTE,
  [SHADER.noise]: NOISE,
};

/** The fragment source of a kind this kit owns, or null for the engine's own compositing kinds. */
export function effectFragment(kind: number): string | null {
  if (COLOUR_BODIES[kind]) return `${COMMON}\n${COLOUR_BODIES[kind]}\n${CORE_ENTRY}`;
  if (FAMILY_BODIES[kind]) return `${COMMON}\n${FAMILY}\n${FAMILY_BODIES[kind]}\n${FAMILY_ENTRY}`;
  return null;
}

/** The kinds with a source here. */
export const EFFECT_SHADER_KINDS: readonly number[] = [...Object.keys(COLOUR_BODIES), ...Object.keys(FAMILY_BODIES)].map(Number);
