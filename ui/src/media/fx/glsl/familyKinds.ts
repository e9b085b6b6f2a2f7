// Bodies of the family kinds the effect kit packs: each `fx2` reproduces the
// encoder filter's arithmetic on code values, with the 8-bit roundings in
// the 8-bit stage and the same formula unquantised otherwise.

/** One-sided convolutions of the one-step Gaussian, along rows or columns. */
export const FIR = /* glsl */ `
int axis_len() { return k[0].x < 0.5 ? src_size().x : src_size().y; }
ivec2 along(ivec2 p, int q) { return k[0].x < 0.5 ? ivec2(q, p.y) : ivec2(p.x, q); }
int coord(ivec2 p) { return k[0].x < 0.5 ? p.x : p.y; }

vec4 fx2(ivec2 p) {
  int L = int(k[0].y);
  int border = int(k[2].x);
  float m = k[2].y, nu = k[2].z;
  int n = axis_len();
  int x = coord(p);
  vec4 sum = vec4(0.0);
  if (k[0].z < 0.5) {
    for (int j = 0; j <= L; j++) {
      int q = x - j;
      vec4 v = q >= 0 ? src_at(along(p, q)) : ((border == 1 || border == 3) ? src_at(along(p, 0)) : vec4(0.0));
      sum += v * tabi(j);
    }
    return sum;
  }
  vec4 Y = src_at(along(p, n - 1));
  vec4 c = aux_at(along(p, n - 1));
  for (int i = 0; i <= L; i++) {
    int q = x + i;
    vec4 v;
    if (q < n) v = src_at(along(p, q));
    else {
      float kk = float(q - (n - 1));
      float qq = pow(nu, min(kk, m));
      if (border == 2) v = Y * qq;
      else if (border == 3) v = c * (1.0 - qq) / (1.0 - nu) + Y * qq;
      else if (border == 1) v = Y;
      else v = vec4(0.0);
    }
    sum += v * tabi(i);
  }
  sum *= k[2].w;
  if (k[0].w > 0.5) sum = q8n(sum);
  return pick(k[1], sum, aux_at(p));
}
`;

/** The same convolutions built by doubling, for wide blurs. */
export const SCAN = /* glsl */ `
float gsum(float nu, float e0, float s, float cnt) {
  if (cnt <= 0.0) return 0.0;
  float r = pow(nu, s);
  return abs(1.0 - r) < 1e-12 ? pow(nu, e0) * cnt : pow(nu, e0) * (1.0 - pow(r, cnt)) / (1.0 - r);
}
ivec2 along(ivec2 p, int q) { return k[0].x < 0.5 ? ivec2(q, p.y) : ivec2(p.x, q); }

vec4 fx2(ivec2 p) {
  int N = k[0].x < 0.5 ? src_size().x : src_size().y;
  int x = k[0].x < 0.5 ? p.x : p.y;
  float n = k[0].z, nun = k[0].w;
  int border = int(k[2].x);
  float m = k[2].y, nu = k[2].z;
  vec4 v = src_at(p);
  vec4 t;
  if (k[0].y < 0.5) {
    int q = x - int(n);
    if (q >= 0) t = src_at(along(p, q));
    else if (border == 1 || border == 3) t = aux_at(along(p, 0)) * gsum(nu, 0.0, 1.0, n);
    else t = vec4(0.0);
    return v + t * nun;
  }
  int q = x + int(n);
  if (q < N) t = src_at(along(p, q));
  else {
    float kk = float(q - (N - 1));
    vec4 Y = img_at(along(p, N - 1));
    float i1 = clamp(m - kk + 1.0, 0.0, n);
    float s = gsum(nu, kk, 2.0, i1) + pow(nu, m) * gsum(nu, i1, 1.0, n - i1);
    if (border == 2) t = Y * s;
    else if (border == 3) {
      vec4 A = aux_at(along(p, N - 1)) / (1.0 - nu);
      t = A * gsum(nu, 0.0, 1.0, n) + (Y - A) * s;
    } else if (border == 1) t = Y * gsum(nu, 0.0, 1.0, n);
    else t = vec4(0.0);
  }
  v += t * nun;
  if (k[3].x > 0.5) {
    v *= k[2].w;
    if (k[3].y > 0.5) v = q8n(v);
    v = pick(k[1], v, aux_at(p));
  }
  return v;
}
`;

/** Sampling at computed coordinates: wave, chromatic shifts, radial aberration. */
export const GEQ = /* glsl */ `
float bil(vec2 at, int c) {
  ivec2 s = src_size();
  float x = clamp(at.x, 0.0, float(s.x - 1));
  float y = clamp(at.y, 0.0, float(s.y - 1));
  int xi = int(trunc(x)), yi = int(trunc(y));
  int xn = min(xi + 1, s.x - 1), yn = min(yi + 1, s.y - 1);
  float fx = x - float(xi), fy = y - float(yi);
  float a = src_at(ivec2(xi, yi))[c], b = src_at(ivec2(xn, yi))[c];
  float cc = src_at(ivec2(xi, yn))[c], d = src_at(ivec2(xn, yn))[c];
  return (1.0 - fy) * ((1.0 - fx) * a + fx * b) + fy * ((1.0 - fx) * cc + fx * d);
}
float wr(float v) { return stage8() ? clamp(trunc(v), 0.0, 255.0) : v; }

vec4 fx2(ivec2 p) {
  vec4 o = src_at(p);
  vec2 P = vec2(p);
  int mode = int(k[0].x);
  if (mode == 0) {
    int W = src_size().x;
    float dy = k[0].y > 0.5 ? tabi(p.x) : 0.0;
    float dx = k[0].z > 0.5 ? tabi(W + p.y) : 0.0;
    vec2 at = P + vec2(dx, dy);
    return vec4(wr(bil(at, 0)), wr(bil(at, 1)), wr(bil(at, 2)), o.a);
  }
  if (mode == 1) {
    float r = 0.0, b = 0.0;
    for (int i = 1; i <= 5; i++) { r += bil(P + k[i].xy, 0); b += bil(P + k[i].zw, 2); }
    return vec4(wr(r / 5.0), o.g, wr(b / 5.0), o.a);
  }
  if (mode == 2) {
    vec2 c = k[1].xy;
    int n = min(int(k[1].z), 8);
    float r = 0.0, b = 0.0;
    for (int i = 0; i < 8; i++) {
      if (i >= n) break;
      r += bil(c + (P - c) * k[2 + i].x, 0);
      b += bil(c + (P - c) * k[2 + i].y, 2);
    }
    return vec4(wr(r / float(n)), o.g, wr(b / float(n)), o.a);
  }
  return vec4(src_clamp(p - ivec2(k[1].xy)).r, o.g, src_clamp(p - ivec2(k[1].zw)).b, o.a);
}
`;

/** Displacement by a map: red and green move the colour, alpha moves alpha. */
export const DISPLACE = /* glsl */ `
vec4 fx2(ivec2 p) {
  vec4 m = aux_at(p);
  ivec2 dc = ivec2(trunc(m.r - 128.0), trunc(m.g - 128.0));
  ivec2 da = ivec2(int(trunc(m.a - 128.0)));
  return vec4(src_clamp(p + dc).rgb, src_clamp(p + da).a);
}
`;

/** Pixelize, step 1: the mean of each block, partial edge blocks over their own pixels. */
export const PIXSUM = /* glsl */ `
vec4 fx2(ivec2 p) {
  int n = int(k[0].x);
  ivec2 s = src_size();
  ivec2 o = p * n;
  int bw = min(n, s.x - o.x), bh = min(n, s.y - o.y);
  vec4 sum = vec4(0.0);
  for (int y = 0; y < 256; y++) {
    if (y >= bh) break;
    for (int x = 0; x < 256; x++) {
      if (x >= bw) break;
      sum += src_at(o + ivec2(x, y));
    }
  }
  if (stage8()) return vec4(uvec4(sum + 0.5) / uint(bw * bh));
  return sum / float(bw * bh);
}
`;

/** Pixelize, step 2: every pixel takes its block's value. */
export const PIXFILL = /* glsl */ `
vec4 fx2(ivec2 p) { return src_at(p / int(k[0].x)); }
`;

/** Directional blur: the mean of whole-pixel shifted copies with transparent edges. */
export const DIRMIX = /* glsl */ `
vec4 fx2(ivec2 p) {
  int N = int(k[0].x);
  vec4 sum = vec4(0.0);
  for (int i = 0; i < 33; i++) {
    if (i >= N) break;
    sum += src_zero(p - ivec2(int(trunc(tabi(2 * i))), int(trunc(tabi(2 * i + 1)))));
  }
  vec4 v = sum * k[0].y;
  return stage8() ? clamp(roundEven(v), 0.0, 255.0) : v;
}
`;

/** The chroma keyer's matte from the U and V channels, edge cells as the encoder's sliced walk leaves them. */
export const KEY = /* glsl */ `
vec2 cell_uv(ivec2 c) { vec4 v = src_at(c); return v.gb; }

vec2 edge_cell(ivec2 p, int xo, int yo, ivec2 s, int sliceStart) {
  int row = p.y + yo - 1;
  if (row >= 0 && row < s.y) {
    int cx = min(p.x - 1, s.x - xo);
    if (cx >= max(0, 1 - xo)) return cell_uv(ivec2(cx + xo - 1, row));
  }
  for (int kk = 1; kk <= 3; kk++) {
    int y = p.y - kk;
    if (y < sliceStart) break;
    int r = y + yo - 1;
    if (r >= 0 && r < s.y) return cell_uv(ivec2(min(s.x - 1, s.x - xo) + xo - 1, r));
  }
  return k[0].xy;
}

vec4 fx2(ivec2 p) {
  ivec2 s = src_size();
  int nb = max(1, min(s.y, int(k[1].x)));
  int sliceStart = 0;
  for (int j = 1; j < 64; j++) {
    if (j >= nb) break;
    int sj = (s.y * j) / nb;
    if (sj <= p.y) sliceStart = sj;
  }
  float d = 0.0;
  for (int yo = 0; yo < 3; yo++)
    for (int xo = 0; xo < 3; xo++) {
      ivec2 c = p + ivec2(xo - 1, yo - 1);
      vec2 uv = inside(c, s) ? cell_uv(c) : edge_cell(p, xo, yo, s, sliceStart);
      vec2 dd = uv - k[0].xy;
      d += sqrt((dd.x * dd.x + dd.y * dd.y) / (255.0 * 255.0 * 2.0));
    }
  d /= 9.0;
  float a;
  if (k[0].w > 0.0001) {
    a = clamp((d - k[0].z) / k[0].w, 0.0, 1.0) * 255.0;
    if (stage8()) a = trunc(a);
  } else a = d > k[0].z ? 255.0 : 0.0;
  return vec4(a);
}
`;

/** The layer generator: a solid or a linear, radial or conic gradient of stops. */
export const GEN = /* glsl */ `
vec4 stop_col(int i) { return vec4(tabi(5 * i + 1), tabi(5 * i + 2), tabi(5 * i + 3), tabi(5 * i + 4)); }
float stop_pos(int i) { return tabi(5 * i); }

vec4 fx2(ivec2 p) {
  int fill = int(k[0].x);
  int n = int(k[0].y);
  if (fill == 0 || n < 1) return k[2];
  vec2 c = vec2(p) + 0.5;
  vec2 a = k[1].xy, b = k[1].zw;
  float t;
  if (fill == 1) t = dot(c - a, b - a) / max(dot(b - a, b - a), 1e-6);
  else if (fill == 2) t = length(c - a) / max(1.0, length(b - a));
  else {
    float v = (atan(c.y - a.y, c.x - a.x) - atan(b.y - a.y, b.x - a.x)) / 6.283185307179586;
    t = v - floor(v);
  }
  t = clamp(t, 0.0, 1.0);
  int lo = 0;
  for (int i = 0; i < 256; i++) {
    if (i >= n) break;
    if (stop_pos(i) <= t) lo = i;
  }
  if (t <= stop_pos(0)) return stop_col(0);
  if (lo >= n - 1) return stop_col(n - 1);
  float p0 = stop_pos(lo), p1 = stop_pos(lo + 1);
  float f = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0;
  vec4 col = mix(stop_col(lo), stop_col(lo + 1), f);
  return stage8() ? clamp(roundEven(col), 0.0, 255.0) : col;
}
`;
