#version 450
#extension GL_EXT_samplerless_texture_functions : require

// "qn-yuv": one video frame's planes to RGB. Mode 0 repeats swscale's x86
// yuv420_rgb32 in 16-bit fixed point so that an 8-bit target holds exactly
// ffmpeg's "format=rgba"; any other mode converts in float with the
// stream's matrix and range. Chroma is always the nearest sample.

layout(set = 0, binding = 0, std140) uniform U {
    uint mode;
    uint lay;
    uint bits;
    uint full;
    int yc;
    int yo;
    int vr;
    int ub;
    int ug;
    int vg;
    float kr;
    float kb;
} u;
layout(set = 0, binding = 1) uniform utexture2D ty;
layout(set = 0, binding = 2) uniform utexture2D tu;
layout(set = 0, binding = 3) uniform utexture2D tv;

// One triangle over the whole target: (-1, 1), (3, 1), (-1, -3).
vec4 vs(uint i) {
    float x = float((i << 1u) & 2u);
    float y = float(i & 2u);
    return vec4(2.0 * x - 1.0, 1.0 - 2.0 * y, 0.0, 1.0);
}

#ifdef QN_VERTEX
void main() {
    gl_Position = QN_ENTRY(uint(gl_VertexIndex));
}
#endif

#ifdef QN_FRAGMENT
layout(location = 0) out vec4 qn_color;

// (Y, Cb, Cr) of pixel p as codes.
ivec3 planes(ivec2 p) {
    ivec2 c = p / 2;
    uint y = texelFetch(ty, p, 0).r;
    uint cb;
    uint cr;
    if (u.lay == 1u || u.lay == 3u) {
        uvec4 uv = texelFetch(tu, c, 0);
        cb = uv.r;
        cr = uv.g;
    } else {
        cb = texelFetch(tu, c, 0).r;
        cr = texelFetch(tv, c, 0).r;
    }
    if (u.lay == 3u) {
        y >>= 6u;
        cb >>= 6u;
        cr >>= 6u;
    }
    return ivec3(int(y), int(cb), int(cr));
}

int mulhi(int a, int b) {
    return (a * b) >> 16;
}

int s16(int x) {
    return clamp(x, -32768, 32767);
}

vec4 fixed8(ivec3 s) {
    if (u.bits > 8u) {
        s >>= int(u.bits - 8u);
    }
    int y = mulhi(s.x * 8 - u.yo, u.yc);
    int cb = s.y * 8 - 1024;
    int cr = s.z * 8 - 1024;
    int b = s16(y + mulhi(cb, u.ub));
    int g = s16(s16(y + mulhi(cb, u.ug)) + mulhi(cr, u.vg));
    int r = s16(y + mulhi(cr, u.vr));
    return vec4(vec3(clamp(ivec3(r, g, b), 0, 255)) / 255.0, 1.0);
}

vec4 float_rgb(ivec3 s) {
    float k = exp2(float(u.bits) - 8.0);
    vec3 v = vec3(s);
    float y;
    float cb;
    float cr;
    if (u.full == 1u) {
        float m = exp2(float(u.bits)) - 1.0;
        y = v.x / m;
        cb = (v.y - 128.0 * k) / m;
        cr = (v.z - 128.0 * k) / m;
    } else {
        y = (v.x - 16.0 * k) / (219.0 * k);
        cb = (v.y - 128.0 * k) / (224.0 * k);
        cr = (v.z - 128.0 * k) / (224.0 * k);
    }
    float kg = 1.0 - u.kr - u.kb;
    float r = y + 2.0 * (1.0 - u.kr) * cr;
    float b = y + 2.0 * (1.0 - u.kb) * cb;
    float g = (y - u.kr * r - u.kb * b) / kg;
    return vec4(clamp(vec3(r, g, b), 0.0, 1.0), 1.0);
}

vec4 fs() {
    ivec3 s = planes(ivec2(gl_FragCoord.xy));
    return u.mode == 0u ? fixed8(s) : float_rgb(s);
}

void main() {
    qn_color = QN_ENTRY();
}
#endif
