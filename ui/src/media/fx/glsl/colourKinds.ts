// Bodies of the colour kinds: `fx` receives straight code 0..1 and returns
// it; the 8-bit path repeats the encoder graph's integer steps, the float
// path computes the same formula.

export const COLOR = /* glsl */ `
vec4 fx(vec4 c, ivec2 p) {
  bool mat = k[1].w > 0.5, tabs = k[2].w > 0.5;
  int row = int(k[3].w);
  if (stage8()) {
    vec3 v = roundEven(c.rgb * 255.0);
    if (k[4].x > 0.5) v = vec3(lut8(v.r * k[0].r + 0.5), lut8(v.g * k[0].g + 0.5), lut8(v.b * k[0].b + 0.5));
    if (k[0].w != 0.0) v = vec3(lut8((v.r - 128.0) * k[4].y + 128.5), lut8((v.g - 128.0) * k[4].y + 128.5), lut8((v.b - 128.0) * k[4].y + 128.5));
    if (mat) {
      vec3 o = vec3(
        rne(k[1].x * v.r) + rne(k[1].y * v.g) + rne(k[1].z * v.b),
        rne(k[2].x * v.r) + rne(k[2].y * v.g) + rne(k[2].z * v.b),
        rne(k[3].x * v.r) + rne(k[3].y * v.g) + rne(k[3].z * v.b));
      v = clamp(o, 0.0, 255.0);
    }
    if (tabs) v = vec3(lut8(255.0 * tab_at(row, v.r / 255.0) + 0.5), lut8(255.0 * tab_at(row + 1, v.g / 255.0) + 0.5), lut8(255.0 * tab_at(row + 2, v.b / 255.0) + 0.5));
    return vec4(v / 255.0, c.a);
  }
  vec3 v = clamp(c.rgb * k[0].rgb, 0.0, 1.0);
  if (k[0].w != 0.0) v = clamp((v - 0.5) * (1.0 + k[0].w) + 0.5, 0.0, 1.0);
  if (mat) v = clamp(vec3(dot(k[1].xyz, v), dot(k[2].xyz, v), dot(k[3].xyz, v)), 0.0, 1.0);
  if (tabs) v = clamp(vec3(tab_at(row, v.r), tab_at(row + 1, v.g), tab_at(row + 2, v.b)), 0.0, 1.0);
  return vec4(v, c.a);
}
`;

const HSV = /* glsl */ `
vec3 rgb2hsv(vec3 c) {
  float mx = max(c.r, max(c.g, c.b)), mn = min(c.r, min(c.g, c.b)), d = mx - mn;
  float h = 0.0;
  if (d > 1e-9) {
    if (mx == c.r) { float q = (c.g - c.b) / d; h = q - 6.0 * trunc(q / 6.0); }
    else if (mx == c.g) h = (c.b - c.r) / d + 2.0;
    else h = (c.r - c.g) / d + 4.0;
  }
  return vec3(h, mx > 1e-9 ? d / mx : 0.0, mx);
}
vec3 hsv2rgb(float h, float s, float v) {
  float i = floor(6.0 * h), f = 6.0 * h - i;
  float P = v * (1.0 - s), Q = v * (1.0 - f * s), T = v * (1.0 - (1.0 - f) * s);
  int sec = ((int(i) % 6) + 6) % 6;
  if (sec == 0) return vec3(v, T, P);
  if (sec == 1) return vec3(Q, v, P);
  if (sec == 2) return vec3(P, v, T);
  if (sec == 3) return vec3(P, Q, v);
  if (sec == 4) return vec3(T, P, v);
  return vec3(v, P, Q);
}
`;

export const HUE = HSV + /* glsl */ `
vec4 fx(vec4 c, ivec2 p) {
  if (stage8()) return vec4(hald8(roundEven(c.rgb * 255.0)) / 255.0, c.a);
  int row = int(k[0].x);
  vec3 hsv = rgb2hsv(c.rgb);
  float h = hsv.x / 6.0;
  if (h < 0.0) h += 1.0;
  float w = smoothstep(0.0, k[0].y, hsv.y);
  float dh = (tab_at(row, h) - 0.5) * 2.0 * w;
  float fs = 1.0 + (2.0 * tab_at(row + 1, h) - 1.0) * w;
  float fv = 1.0 + (2.0 * tab_at(row + 2, h) - 1.0) * w;
  vec3 o = hsv2rgb(fract(h + dh * 0.5), clamp(hsv.y * fs, 0.0, 1.0), clamp(hsv.z * fv, 0.0, 1.0));
  return vec4(clamp(o, 0.0, 1.0), c.a);
}
`;

export const LEVELS = /* glsl */ `
float level_set(int i, float x) {
  vec4 s = k[i];
  float outW = k[4][i];
  float t = clamp((x - s.x) / (s.y - s.x), 0.0, 1.0);
  float g = k[6][i] > 0.5 ? t : spow(t, s.z);
  return s.w + (outW - s.w) * g;
}
vec4 fx(vec4 c, ivec2 p) {
  vec3 v = c.rgb;
  for (int ch = 1; ch <= 3; ch++) {
    float x = v[ch - 1];
    if (k[5].x > 0.5) x = level_set(0, x);
    if (k[5][ch] > 0.5) x = level_set(ch, x);
    v[ch - 1] = x;
  }
  return vec4(v, c.a);
}
`;

export const BALANCE = /* glsl */ `
vec4 fx(vec4 c, ivec2 p) {
  vec3 v = clamp(c.rgb * k[0].rgb + k[1].rgb, 0.0, 1.0);
  return vec4(clamp(vec3(spow(v.r, k[2].r), spow(v.g, k[2].g), spow(v.b, k[2].b)), 0.0, 1.0), c.a);
}
`;

export const VIBRANCE = HSV + /* glsl */ `
vec4 fx(vec4 c, ivec2 p) {
  if (stage8()) return vec4(hald8(roundEven(c.rgb * 255.0)) / 255.0, c.a);
  float amt = k[0].x;
  if (abs(amt) < 1e-6) return c;
  vec3 hsv = rgb2hsv(c.rgb);
  float h = hsv.x * 60.0;
  if (h < 0.0) h += 360.0;
  float dh = abs(h - k[0].y);
  if (dh > 180.0) dh = 360.0 - dh;
  float z = dh / k[0].z;
  float skin = exp(-z * z);
  float w = (1.0 - hsv.y) * (1.0 - k[0].w * skin);
  float lum = dot(c.rgb, k[1].rgb);
  float m = max(0.0, 1.0 + amt * w);
  return vec4(clamp(lum + (c.rgb - lum) * m, 0.0, 1.0), c.a);
}
`;

export const TONE = /* glsl */ `
vec4 fx(vec4 c, ivec2 p) {
  int n = int(k[0].x);
  if (stage8()) {
    vec3 v = roundEven(c.rgb * 255.0);
    float lum = clamp(rne(k[4].r * v.r) + rne(k[4].g * v.g) + rne(k[4].b * v.b), 0.0, 255.0);
    float h = k[0].z * 0.5;
    float t = lum / 255.0;
    vec3 top;
    for (int i = 0; i < 3; i++) {
      float s0 = k[1][i], s1 = k[2][i], d01 = k[5][i], d12 = k[6][i];
      if (n == 2) top[i] = lut8((s0 + (d01 * lum) / 255.0) * 255.0 + h);
      else if (t < 0.5) top[i] = lut8((s0 + d01 * 2.0 * t) * 255.0 + h);
      else top[i] = lut8((s1 + d12 * (2.0 * t - 1.0)) * 255.0 + h);
    }
    float a = k[5].w;
    vec3 o = clamp(trunc(top * a + v * (1.0 - a) + h), 0.0, 255.0);
    float al = roundEven(c.a * 255.0);
    float oa = clamp(trunc(al * a + al * (1.0 - a) + h), 0.0, 255.0);
    return vec4(o / 255.0, oa / 255.0);
  }
  float lum = clamp(dot(c.rgb, k[4].rgb), 0.0, 1.0);
  vec3 s0 = k[1].rgb, s1 = k[2].rgb, s2 = k[3].rgb;
  vec3 tone;
  if (n == 2) tone = s0 + (s1 - s0) * lum;
  else if (lum < 0.5) tone = s0 + (s1 - s0) * 2.0 * lum;
  else tone = s1 + (s2 - s1) * (2.0 * lum - 1.0);
  tone = clamp(tone, 0.0, 1.0);
  float a = k[0].y;
  return vec4(clamp(tone * a + c.rgb * (1.0 - a), 0.0, 1.0), c.a);
}
`;

export const VIGNETTE = /* glsl */ `
vec4 fx(vec4 c, ivec2 p) {
  vec4 o = texelFetch(aux, p, 0);
  float a = o.a + c.a * (1.0 - o.a);
  if (a <= 0.0) return vec4(0.0);
  return vec4(clamp((o.rgb * o.a + c.rgb * c.a * (1.0 - o.a)) / a, 0.0, 1.0), a);
}
`;

export const NOISE = /* glsl */ `
int tabn(int i) { return int(texelFetch(tab, ivec2(i % 33, i / 33), 0).r); }

float noise_at(float v, int base, ivec2 p) {
  int iy = p.y & 4095;
  int shift = tabn(base + 5120 + iy);
  int xx = p.x % 4096;
  if (k[2].x < 0.5) return clamp(v + float(tabn(base + shift + xx)), 0.0, 255.0);
  int s0 = tabn(base + 9216 + 3 * iy), s1 = tabn(base + 9216 + 3 * iy + 1), s2 = tabn(base + 9216 + 3 * iy + 2);
  if (p.x >= 4096) {
    int slot = shift % 3;
    if (slot == 0) s0 = shift; else if (slot == 1) s1 = shift; else s2 = shift;
  }
  int n = tabn(base + s0 + xx) + tabn(base + s1 + xx) + tabn(base + s2 + xx);
  int sv = int(v);
  if (sv > 127) sv -= 256;
  return float((sv + ((n * sv) >> 7)) & 255);
}
float plane(float v, int c, ivec2 p) {
  if (k[1][c] < 0.5) return v;
  if (k[2].y > 0.5) return clamp(v + noise_at(128.0, 0, p) - 128.0, 0.0, 255.0);
  return noise_at(v, c * 21504, p);
}
vec4 fx(vec4 c, ivec2 p) {
  vec4 v = roundEven(c * 255.0);
  return vec4(plane(v.r, 2, p), plane(v.g, 0, p), plane(v.b, 1, p), plane(v.a, 3, p)) / 255.0;
}
`;
