// The framework of the family kinds: how a pass reads its inputs (working
// target, raw intermediates, effect pictures) as code 0..255 and writes its
// output, and the encoder's roundings and overlay arithmetic.
export const FAMILY = /* glsl */ `
bool src_raw() { return k[10].y > 0.5; }
bool aux_raw() { return k[10].z > 0.5; }
bool dst_raw() { return k[10].w > 0.5; }
bool dst_code8() { return k[10].w > 1.5; }
bool img_raw() { return k[9].w > 0.5; }
ivec2 out_size() { return ivec2(int(k[11].x), int(k[11].y)); }
ivec2 src_size() { return textureSize(src, 0); }
ivec2 aux_size() { return textureSize(aux, 0); }
ivec2 img_size() { return textureSize(img, 0); }
bool inside(ivec2 p, ivec2 s) { return p.x >= 0 && p.y >= 0 && p.x < s.x && p.y < s.y; }

vec4 src_at(ivec2 p) {
  if (src_raw()) return texelFetch(src, p, 0);
  vec4 c = read_code(p) * 255.0;
  return stage8() ? roundEven(c) : c;
}
vec4 src_clamp(ivec2 p) { return src_at(clamp(p, ivec2(0), src_size() - 1)); }
vec4 src_zero(ivec2 p) { return inside(p, src_size()) ? src_at(p) : vec4(0.0); }
vec4 aux_at(ivec2 p) {
  vec4 t = texelFetch(aux, clamp(p, ivec2(0), aux_size() - 1), 0);
  return aux_raw() ? t : roundEven(t * 255.0);
}
vec4 aux_ws(ivec2 p) {
  vec4 v = aux_at(p);
  if (!aux_raw() && lin_ws()) v.rgb = dec3(clamp(v.rgb / 255.0, 0.0, 1.0)) * 255.0;
  return v;
}
vec4 img_at(ivec2 p) {
  vec4 t = texelFetch(img, clamp(p, ivec2(0), img_size() - 1), 0);
  return img_raw() ? t : roundEven(t * 255.0);
}
vec4 emit(vec4 v) {
  if (dst_code8()) return clamp(v / 255.0, 0.0, 1.0);
  if (dst_raw()) return v;
  return write_code(clamp(v / 255.0, 0.0, 1.0));
}
vec4 q8n(vec4 v) { return stage8() ? clamp(roundEven(v), 0.0, 255.0) : clamp(v, 0.0, 255.0); }
vec4 q8t(vec4 v) { return stage8() ? clamp(trunc(v), 0.0, 255.0) : clamp(v, 0.0, 255.0); }
float tabi(int i) { return texelFetch(tab, ivec2(i % 33, i / 33), 0).r; }
vec4 pick(vec4 m, vec4 done, vec4 orig) { return mix(orig, done, step(0.5, m)); }
int div255(int x) { return ((x + 128) * 257) >> 16; }

vec4 overlay8(vec4 d, vec4 s) {
  ivec4 D = ivec4(d), S = ivec4(s);
  int da = D.a, al = S.a;
  if (al != 0 && al != 255) al = ((al << 16) - (al << 9) + al) / (((al + da) << 8) - (al + da) - da * al);
  ivec4 o;
  if (al == 255) o.rgb = S.rgb;
  else if (al == 0) o.rgb = D.rgb;
  else o.rgb = ivec3(div255(D.r * (255 - al) + S.r * al), div255(D.g * (255 - al) + S.g * al), div255(D.b * (255 - al) + S.b * al));
  if (al == 255) o.a = S.a;
  else if (al == 0) o.a = D.a;
  else o.a = da + div255((255 - da) * S.a);
  return vec4(o);
}
vec4 overlayf(vec4 d, vec4 s) {
  float sa = s.a / 255.0, da = d.a / 255.0;
  float oa = sa + da * (1.0 - sa);
  if (oa <= 0.0) return vec4(d.rgb, 0.0);
  return vec4((s.rgb * sa + d.rgb * da * (1.0 - sa)) / oa, oa * 255.0);
}
`;

export const FAMILY_ENTRY = /* glsl */ `
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  outColor = emit(fx2(p));
}
`;
