// The common part of every effect fragment shader for the WebGL2 engine
// (GLSL ES 3.00): bindings, the uniform block, conversions between the
// working target and straight code, and the table and lookup helpers.
// Bodies define `vec4 fx(vec4 c, ivec2 p)` (colour kinds) or
// `vec4 fx2(ivec2 p)` (family kinds); the entries below wrap them.

export const COMMON = /* glsl */ `#version 300 es
precision highp float;
precision highp int;
precision highp sampler2D;
uniform sampler2D src;
uniform sampler2D tab;
uniform sampler2D aux;
uniform sampler2D img;
uniform vec4 k[12];
out vec4 outColor;

bool work_code() { return k[11].w > 0.5 && k[11].w < 1.5; }
bool lin_ws() { return fract(k[11].w) > 0.125; }
bool stage8() { return k[10].x > 0.5; }
bool half_target() { return k[11].w < 0.5 || (k[11].w > 0.125 && k[11].w < 0.375); }

float dec1(float c) { return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4); }
float enc1(float l) { return l <= 0.0031308 ? l * 12.92 : 1.055 * pow(l, 1.0 / 2.4) - 0.055; }
vec3 dec3(vec3 c) { return vec3(dec1(c.r), dec1(c.g), dec1(c.b)); }
vec3 enc3(vec3 l) { vec3 c = clamp(l, 0.0, 1.0); return vec3(enc1(c.r), enc1(c.g), enc1(c.b)); }

float q16(float x) {
  float a = abs(x);
  if (a == 0.0) return 0.0;
  float e = max(floor(log2(a)), -14.0);
  if (a < exp2(e) && e > -14.0) e -= 1.0;
  float ulp = exp2(e - 10.0);
  return sign(x) * roundEven(a / ulp) * ulp;
}
vec4 store(vec4 v) { return half_target() ? vec4(q16(v.r), q16(v.g), q16(v.b), q16(v.a)) : v; }

vec4 read_code(ivec2 p) {
  vec4 t = texelFetch(src, p, 0);
  if (work_code()) return t;
  if (t.a <= 0.0) return vec4(0.0);
  vec3 l = t.rgb / t.a;
  return vec4(lin_ws() ? l : enc3(l), t.a);
}

vec4 write_code(vec4 c) {
  if (work_code()) return c;
  vec3 l = lin_ws() ? c.rgb : dec3(c.rgb);
  return store(vec4(l * c.a, c.a));
}

float tab_v(int i) { return texelFetch(tab, ivec2(i % 33, i / 33), 0).r; }
float tab_at(int row, float x) {
  float q = clamp(x, 0.0, 1.0) * 32.0;
  int i = min(int(floor(q)), 31);
  float a = texelFetch(tab, ivec2(i, row), 0).r;
  float b = texelFetch(tab, ivec2(i + 1, row), 0).r;
  return a + (b - a) * (q - float(i));
}
float spow(float x, float e) { return x <= 0.0 ? 0.0 : pow(x, e); }
float lut8(float x) { return clamp(trunc(x), 0.0, 255.0); }
float rne(float x) { return roundEven(x); }

vec3 hald_at(ivec3 n) {
  int i = n.r + 64 * n.g + 4096 * n.b;
  return texelFetch(aux, ivec2(i % 512, i / 512), 0).rgb;
}
vec3 hald8(vec3 code) {
  float f = (1.0 / 255.0) * 63.0;
  vec3 s = clamp(code * f, 0.0, 63.0);
  ivec3 p = ivec3(s);
  ivec3 n = min(p + 1, ivec3(63));
  vec3 d = s - vec3(p);
  vec3 c000 = hald_at(p), c111 = hald_at(n);
  vec3 c100 = hald_at(ivec3(n.r, p.g, p.b)), c010 = hald_at(ivec3(p.r, n.g, p.b)), c001 = hald_at(ivec3(p.r, p.g, n.b));
  vec3 c110 = hald_at(ivec3(n.r, n.g, p.b)), c101 = hald_at(ivec3(n.r, p.g, n.b)), c011 = hald_at(ivec3(p.r, n.g, n.b));
  vec3 c;
  if (d.r > d.g) {
    if (d.g > d.b) c = (1.0 - d.r) * c000 + (d.r - d.g) * c100 + (d.g - d.b) * c110 + d.b * c111;
    else if (d.r > d.b) c = (1.0 - d.r) * c000 + (d.r - d.b) * c100 + (d.b - d.g) * c101 + d.g * c111;
    else c = (1.0 - d.b) * c000 + (d.b - d.r) * c001 + (d.r - d.g) * c101 + d.g * c111;
  } else {
    if (d.b > d.g) c = (1.0 - d.b) * c000 + (d.b - d.g) * c001 + (d.g - d.r) * c011 + d.r * c111;
    else if (d.b > d.r) c = (1.0 - d.g) * c000 + (d.g - d.b) * c010 + (d.b - d.r) * c011 + d.r * c111;
    else c = (1.0 - d.g) * c000 + (d.g - d.r) * c010 + (d.r - d.b) * c110 + d.b * c111;
  }
  return clamp(trunc(c * 255.0), 0.0, 255.0);
}
`;

/** The vertex stage: one triangle over the whole target. */
export const VERTEX = /* glsl */ `#version 300 es
void main() {
  int i = gl_VertexID;
  float x = float((i << 1) & 2);
  float y = float(i & 2);
  gl_Position = vec4(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
}
`;

/** Entry of a colour kind. */
export const CORE_ENTRY = /* glsl */ `
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  outColor = write_code(fx(read_code(p), p));
}
`;
