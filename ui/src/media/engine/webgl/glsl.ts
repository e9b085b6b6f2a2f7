// The pass shaders are the native engine's own GLSL texts, one per kind; a
// small prelude maps its Vulkan bindings and stage macros onto GLSL ES 3.00
// so the picture the viewer shows is computed by the same code as the export.
import commonPart from "../../../../../qn-render/src/fx/common.glsl?raw";
import fused from "../../../../../qn-render/src/fx/fused.glsl?raw";
import familyCommon from "../../../../../qn-render/src/fx/family/family_common.glsl?raw";
import familyEntry from "../../../../../qn-render/src/fx/family/family_entry.glsl?raw";
import fxBlend from "../../../../../qn-render/src/fx/family/fx_blend.glsl?raw";
import fxConv from "../../../../../qn-render/src/fx/family/fx_conv.glsl?raw";
import fxCopy from "../../../../../qn-render/src/fx/family/fx_copy.glsl?raw";
import fxDown2 from "../../../../../qn-render/src/fx/family/fx_down2.glsl?raw";
import fxLut from "../../../../../qn-render/src/fx/family/fx_lut.glsl?raw";
import fxMblur from "../../../../../qn-render/src/fx/family/fx_mblur.glsl?raw";
import fxPlace from "../../../../../qn-render/src/fx/family/fx_place.glsl?raw";
import fxRotate from "../../../../../qn-render/src/fx/family/fx_rotate.glsl?raw";
import fxShift from "../../../../../qn-render/src/fx/family/fx_shift.glsl?raw";
import fxSwsh from "../../../../../qn-render/src/fx/family/fx_swsh.glsl?raw";
import fxSwsv from "../../../../../qn-render/src/fx/family/fx_swsv.glsl?raw";
import fxUp from "../../../../../qn-render/src/fx/family/fx_up.glsl?raw";
import fxYuv from "../../../../../qn-render/src/fx/family/fx_yuv.glsl?raw";
import fxDirmix from "../../../../../qn-render/src/fx/family/fx_dirmix.glsl?raw";
import fxDisplace from "../../../../../qn-render/src/fx/family/fx_displace.glsl?raw";
import fxFir from "../../../../../qn-render/src/fx/family/fx_fir.glsl?raw";
import fxGen from "../../../../../qn-render/src/fx/family/fx_gen.glsl?raw";
import fxGeq from "../../../../../qn-render/src/fx/family/fx_geq.glsl?raw";
import fxKey from "../../../../../qn-render/src/fx/family/fx_key.glsl?raw";
import fxPixfill from "../../../../../qn-render/src/fx/family/fx_pixfill.glsl?raw";
import fxPixsum from "../../../../../qn-render/src/fx/family/fx_pixsum.glsl?raw";
import fxScan from "../../../../../qn-render/src/fx/family/fx_scan.glsl?raw";
import coreEntry from "../../../../../qn-render/src/fx/core_entry.glsl?raw";
import fxBalance from "../../../../../qn-render/src/fx/color/fx_balance.glsl?raw";
import fxColor from "../../../../../qn-render/src/fx/color/fx_color.glsl?raw";
import fxHue from "../../../../../qn-render/src/fx/color/fx_hue.glsl?raw";
import fxLevels from "../../../../../qn-render/src/fx/color/fx_levels.glsl?raw";
import fxNoise from "../../../../../qn-render/src/fx/color/fx_noise.glsl?raw";
import fxTone from "../../../../../qn-render/src/fx/color/fx_tone.glsl?raw";
import fxVibrance from "../../../../../qn-render/src/fx/color/fx_vibrance.glsl?raw";
import fxVignette from "../../../../../qn-render/src/fx/color/fx_vignette.glsl?raw";

/** The common part, with the fused multiply-add joined after it as the native engine joins it. */
const common = `${commonPart}\n${fused}`;

/** The family kinds this engine draws: compositing, geometry and the effect kit's kinds. */
export const BODIES: Readonly<Record<number, string>> = {
  20: fxCopy, 21: fxFir, 22: fxDown2, 23: fxUp, 24: fxLut, 25: fxBlend, 26: fxShift, 27: fxGeq, 28: fxDisplace,
  29: fxPixsum, 30: fxPixfill, 31: fxDirmix, 32: fxYuv, 33: fxKey, 34: fxGen, 36: fxScan, 37: fxPlace, 38: fxRotate,
  39: fxConv, 43: fxSwsh, 44: fxSwsv, 45: fxMblur,
};

/** The colour kinds: one pixel's straight code in, the same pixel out. */
export const COLOUR_BODIES: Readonly<Record<number, string>> = {
  1: fxColor, 2: fxHue, 3: fxLevels, 4: fxBalance, 5: fxVibrance, 6: fxTone, 7: fxVignette, 8: fxNoise,
};

export const FAMILY = (kind: number) => (kind >= 20 && kind <= 39) || (kind >= 43 && kind <= 63);

export const PRELUDE = `#version 300 es
precision highp float;
precision highp int;
precision highp sampler2D;
precision highp usampler2D;
#define QN_FRAGMENT 1
#define QN_ENTRY fs
#define precise
`;

/** One native GLSL 4.50 piece rewritten for GLSL ES 3.00. */
export function toEs300(piece: string): string {
  return piece
    .replace(/^#version.*$/gm, "")
    .replace(/^#extension.*$/gm, "")
    .replace(/layout\s*\(\s*set\s*=\s*\d+\s*,\s*binding\s*=\s*\d+\s*,\s*std140\s*\)\s*uniform/g, "layout(std140) uniform")
    .replace(/layout\s*\(\s*set\s*=\s*\d+\s*,\s*binding\s*=\s*\d+\s*\)\s*uniform\s+texture2D/g, "uniform sampler2D")
    .replace(/layout\s*\(\s*set\s*=\s*\d+\s*,\s*binding\s*=\s*\d+\s*\)\s*uniform\s+utexture2D/g, "uniform usampler2D")
    .replace(/gl_VertexIndex/g, "gl_VertexID");
}

/** The fragment source of a kind, or null when this engine has no body for it. */
export function fragmentSource(kind: number): string | null {
  const colour = COLOUR_BODIES[kind];
  if (colour) return PRELUDE + [common, colour, coreEntry].map(toEs300).join("\n");
  const body = BODIES[kind];
  if (!body || !FAMILY(kind)) return null;
  return PRELUDE + [common, familyCommon, body, familyEntry].map(toEs300).join("\n");
}

/** The core framework's read_code with an entry of our own: the working target as straight code. */
export function presentSource(): string {
  return `${PRELUDE}${toEs300(common)}
layout(location = 0) out vec4 qn_color;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 s = textureSize(src, 0);
    // The page shows row 0 at the top; the target keeps it at texel row 0.
    vec4 c = read_code(ivec2(p.x, u.k[0].x > 0.5 ? s.y - 1 - p.y : p.y));
    // The linear working space hands over light; the page shows code.
    qn_color = lin_ws() ? vec4(enc3(c.rgb), c.a) : c;
}
`;
}

export const VERTEX = `#version 300 es
void main() {
    float x = float((gl_VertexID << 1) & 2);
    float y = float(gl_VertexID & 2);
    gl_Position = vec4(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
}
`;
