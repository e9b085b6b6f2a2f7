#version 450
#extension GL_EXT_samplerless_texture_functions : require

// The common part of every fragment effect pass and of the colour pipeline.
// Effects work on code: straight-alpha sRGB values in 0…1. The working
// target holds linear light with premultiplied alpha in half or full float
// (k[11].w 0 or 2, plus 0.25 for the linear working space), or the 8-bit
// code itself (k[11].w 1); read_code and write_code convert at both ends.
// Everything here is compiled for each stage of a module, so code that only
// a fragment stage may hold stays under QN_FRAGMENT.

layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, std140) uniform U {
    vec4 k[12];
} u;
layout(set = 0, binding = 2) uniform texture2D tab;
layout(set = 0, binding = 3) uniform texture2D aux;

// One triangle over the whole target: (-1, -1), (3, -1), (-1, 3).
vec4 vs(uint i) {
    float x = float((i << 1u) & 2u);
    float y = float(i & 2u);
    return vec4(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
}

#ifdef QN_VERTEX
void main() {
    gl_Position = QN_ENTRY(uint(gl_VertexIndex));
}
#endif

// sRGB, the exact IEC 61966-2-1 curve.
float dec1(float c) {
    return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
}

float enc1(float l) {
    precise float c = l <= 0.0031308 ? l * 12.92 : 1.055 * pow(l, 1.0 / 2.4) - 0.055;
    return c;
}

vec3 dec3(vec3 c) {
    return vec3(dec1(c.r), dec1(c.g), dec1(c.b));
}

// Code exists only for 0…1.
vec3 enc3(vec3 l) {
    vec3 c = clamp(l, 0.0, 1.0);
    return vec3(enc1(c.r), enc1(c.g), enc1(c.b));
}

// Rec.709 (BT.709-6) signal and linear light.
float dec709(float v) {
    return v < 0.081 ? v / 4.5 : pow((v + 0.099) / 1.099, 1.0 / 0.45);
}

float enc709(float l) {
    precise float v = l < 0.018 ? l * 4.5 : 1.099 * pow(l, 0.45) - 0.099;
    return v;
}

bool work_code() {
    float m = u.k[11].w;
    return m > 0.5 && m < 1.5;
}

bool lin_ws() {
    return fract(u.k[11].w) > 0.125;
}

bool stage8() {
    return u.k[10].x > 0.5;
}

// The nearest half-float. A half target stores a written float rounded
// toward zero, which would bias every pass; rounding here first keeps the
// stored value the nearest one.
float q16(float x) {
    float a = abs(x);
    // log2(0) is undefined in GLSL; zero takes the smallest exponent.
    float e = a > 0.0 ? max(floor(log2(a)), -14.0) : -14.0;
    if (a < exp2(e) && e > -14.0) {
        e -= 1.0;  // an overestimated logarithm
    }
    float ulp = exp2(e - 10.0);
    return sign(x) * roundEven(a / ulp) * ulp;
}

vec4 store(vec4 v) {
    if (u.k[11].w < 0.5) {
        return vec4(q16(v.r), q16(v.g), q16(v.b), q16(v.a));
    }
    return v;
}

// The working-target pixel at p as straight code.
vec4 read_code(ivec2 p) {
    vec4 w = texelFetch(src, p, 0);
    if (work_code()) {
        return w;
    }
    vec3 lin = w.a > 0.0 ? w.rgb / w.a : vec3(0.0);
    if (lin_ws()) {
        return vec4(clamp(lin, 0.0, 1.0), w.a);
    }
    return vec4(enc3(lin), w.a);
}

// Straight code back to the working target's form. The 8-bit target
// saturates the colour itself.
vec4 write_code(vec4 c) {
    float a = clamp(c.a, 0.0, 1.0);
    if (work_code()) {
        return vec4(c.rgb, a);
    }
    if (lin_ws()) {
        return store(vec4(c.rgb * a, a));
    }
    return store(vec4(dec3(c.rgb) * a, a));
}

// Piecewise-linear lookup in a table row of 33 nodes: node i plus the
// fraction toward node i + 1, as the graph's lutrgb ramps add up.
float tab_at(int row, float x) {
    float q = clamp(x, 0.0, 1.0) * 32.0;
    float i = min(floor(q), 31.0);
    float a = texelFetch(tab, ivec2(int(i), row), 0).r;
    float b = texelFetch(tab, ivec2(int(i) + 1, row), 0).r;
    precise float v = a + (b - a) * (q - i);
    return v;
}

// The tables read as one flat list: index i is the texel (i mod 33, i div 33).
float tabi(int i) {
    return texelFetch(tab, ivec2(i % 33, i / 33), 0).r;
}

float spow(float x, float e) {
    return x <= 0.0 ? 0.0 : pow(x, e);
}

// colorchannelmixer at 8 bits: each product rounded on its own (lrint), then summed.
float dot8(vec3 w, vec3 v) {
    precise vec3 r = roundEven(w * v);
    precise float s = r.x + r.y + r.z;
    return s;
}

// lutrgb stores the integer part of its expression.
float lut8(float x) {
    return clamp(trunc(x), 0.0, 255.0);
}

vec3 lut8(vec3 x) {
    return clamp(trunc(x), 0.0, 255.0);
}

// The encoder's scaler between RGB codes and BT.601 limited-range YUV
// codes, as its format conversions around a YUV filter (hue, grey noise)
// work: rows in 1/32768 that give its YUV codes for every RGB code (the
// chroma rows do not quite sum to 0), with its two roundings.
const vec3 SCALER_Y = vec3(8414.0, 16519.0, 3208.0);
const vec3 SCALER_U = vec3(-4865.0, -9528.0, 14392.0);
const vec3 SCALER_V = vec3(14392.0, -12061.0, -2332.0);

int scaler_yuv(vec3 w, ivec3 code, int offset) {
    int s = int(w.x) * code.r + int(w.y) * code.g + int(w.z) * code.b + (offset << 15) + 256;
    return clamp(((s >> 9) + 32) >> 6, 0, 255);
}

// Back to RGB from luma and centred chroma, unrounded (0…255).
vec3 scaler_rgb(float y, float cu, float cv) {
    precise float l = (y - 16.0) * (255.0 / 219.0);
    precise float pu = cu * (255.0 / 224.0);
    precise float pv = cv * (255.0 / 224.0);
    precise float r = l + 1.402 * pv;
    precise float b = l + 1.772 * pu;
    precise float g = (l - 0.299 * r - 0.114 * b) / 0.587;
    return vec3(r, g, b);
}

// Node (r, g, b) of the 64³ Hald lattice in aux: red fastest, blue slowest.
vec3 hald_at(ivec3 n) {
    int i = n.r + 64 * n.g + 4096 * n.b;
    // The filter loads a node as its byte divided by 255 in 32-bit float.
    precise vec3 node = roundEven(texelFetch(aux, ivec2(i % 512, i / 512), 0).rgb * 255.0) / 255.0;
    return node;
}

// haldclut at level 8 on 8-bit code (0…255 per channel), with tetrahedral
// interpolation and its strict comparisons; integer results.
vec3 hald8(vec3 code) {
    // The filter scales the code by 1/255 in 32-bit float, then by 63,
    // rounding after each step.
    const float inv255 = uintBitsToFloat(0x3B808081u);
    precise vec3 s = clamp(code * inv255 * 63.0, 0.0, 63.0);
    ivec3 p = ivec3(s);
    ivec3 n = min(p + 1, ivec3(63));
    precise vec3 d = s - vec3(p);
    vec3 c000 = hald_at(p);
    vec3 c111 = hald_at(n);
    precise vec3 c;
    if (d.r > d.g) {
        if (d.g > d.b) {
            vec3 c100 = hald_at(ivec3(n.r, p.g, p.b));
            vec3 c110 = hald_at(ivec3(n.r, n.g, p.b));
            c = (1.0 - d.r) * c000 + (d.r - d.g) * c100 + (d.g - d.b) * c110 + d.b * c111;
        } else if (d.r > d.b) {
            vec3 c100 = hald_at(ivec3(n.r, p.g, p.b));
            vec3 c101 = hald_at(ivec3(n.r, p.g, n.b));
            c = (1.0 - d.r) * c000 + (d.r - d.b) * c100 + (d.b - d.g) * c101 + d.g * c111;
        } else {
            vec3 c001 = hald_at(ivec3(p.r, p.g, n.b));
            vec3 c101 = hald_at(ivec3(n.r, p.g, n.b));
            c = (1.0 - d.b) * c000 + (d.b - d.r) * c001 + (d.r - d.g) * c101 + d.g * c111;
        }
    } else {
        if (d.b > d.g) {
            vec3 c001 = hald_at(ivec3(p.r, p.g, n.b));
            vec3 c011 = hald_at(ivec3(p.r, n.g, n.b));
            c = (1.0 - d.b) * c000 + (d.b - d.g) * c001 + (d.g - d.r) * c011 + d.r * c111;
        } else if (d.b > d.r) {
            vec3 c010 = hald_at(ivec3(p.r, n.g, p.b));
            vec3 c011 = hald_at(ivec3(p.r, n.g, n.b));
            c = (1.0 - d.g) * c000 + (d.g - d.b) * c010 + (d.b - d.r) * c011 + d.r * c111;
        } else {
            vec3 c010 = hald_at(ivec3(p.r, n.g, p.b));
            vec3 c110 = hald_at(ivec3(n.r, n.g, p.b));
            c = (1.0 - d.g) * c000 + (d.g - d.r) * c010 + (d.r - d.b) * c110 + d.b * c111;
        }
    }
    return clamp(trunc(c * 255.0), 0.0, 255.0);
}

// Hue in sixths of the circle (the sector and the fraction in it, the
// first sector's remainder keeping the dividend's sign), saturation and
// value.
vec3 rgb2hsv(vec3 c) {
    float mx = max(c.r, max(c.g, c.b));
    float mn = min(c.r, min(c.g, c.b));
    precise float d = mx - mn;
    precise float h = 0.0;
    if (d > 1e-9) {
        if (mx == c.r) {
            precise float q = (c.g - c.b) / d;
            h = q - 6.0 * trunc(q / 6.0);
        } else if (mx == c.g) {
            h = (c.b - c.r) / d + 2.0;
        } else {
            h = (c.r - c.g) / d + 4.0;
        }
    }
    precise float s = mx > 1e-9 ? d / mx : 0.0;
    return vec3(h, s, mx);
}

// h in turns (0…1), s and v in 0…1.
vec3 hsv2rgb(float h, float s, float v) {
    precise float h6 = 6.0 * h;
    float i = floor(h6);
    precise float f = h6 - i;
    precise float P = v * (1.0 - s);
    precise float Q = v * (1.0 - f * s);
    precise float T = v * (1.0 - (1.0 - f) * s);
    int sector = ((int(i) % 6) + 6) % 6;
    switch (sector) {
        case 0: return vec3(v, T, P);
        case 1: return vec3(Q, v, P);
        case 2: return vec3(P, v, T);
        case 3: return vec3(P, Q, v);
        case 4: return vec3(T, P, v);
    }
    return vec3(v, P, Q);
}

// The 8-bit path of the kinds that look their colour up in a Hald image.
vec4 hald_code(vec4 c) {
    precise vec3 code = roundEven(c.rgb * 255.0);
    return vec4(hald8(code) / 255.0, c.a);
}
