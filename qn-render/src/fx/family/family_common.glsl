// The filter-family framework: passes that reproduce the export graph's
// filters on code units 0…255. Inputs and outputs are the working target or
// raw intermediates (Rgba32Float holding code values as they are, fractions
// included, straight alpha). k[10] = (8-bit mode, input raw, second input
// raw, output mode 0 working / 1 raw / 2 RGBA8 code); k[9].w = 1 when the
// effect image is raw. In 8-bit mode the integer arithmetic and roundings
// are the filter's own: roundEven for lrintf, trunc for C casts.

layout(set = 0, binding = 4) uniform texture2D img;

bool src_raw() {
    return u.k[10].y > 0.5;
}

bool aux_raw() {
    return u.k[10].z > 0.5;
}

bool dst_raw() {
    return u.k[10].w > 0.5;
}

bool dst_code8() {
    return u.k[10].w > 1.5;
}

bool img_raw() {
    return u.k[9].w > 0.5;
}

ivec2 out_size() {
    return ivec2(int(u.k[11].x), int(u.k[11].y));
}

ivec2 src_size() {
    return textureSize(src, 0);
}

ivec2 aux_size() {
    return textureSize(aux, 0);
}

ivec2 img_size() {
    return textureSize(img, 0);
}

bool inside(ivec2 p, ivec2 s) {
    return p.x >= 0 && p.y >= 0 && p.x < s.x && p.y < s.y;
}

// The previous filter of the graph hands over whole codes.
vec4 src_at(ivec2 p) {
    if (src_raw()) {
        return texelFetch(src, p, 0);
    }
    precise vec4 c = read_code(p) * 255.0;
    return stage8() ? roundEven(c) : c;
}

vec4 src_clamp(ivec2 p) {
    return src_at(clamp(p, ivec2(0), src_size() - 1));
}

vec4 src_zero(ivec2 p) {
    return inside(p, src_size()) ? src_at(p) : vec4(0.0);
}

vec4 aux_at(ivec2 p) {
    vec4 t = texelFetch(aux, clamp(p, ivec2(0), aux_size() - 1), 0);
    precise vec4 c = t * 255.0;
    return aux_raw() ? t : roundEven(c);
}

// A source drawn by handle is sRGB code and enters linear light; effect
// pictures are never converted, their numbers are parameters.
vec4 aux_ws(ivec2 p) {
    vec4 v = aux_at(p);
    if (!aux_raw() && lin_ws()) {
        precise vec3 l = dec3(clamp(v.rgb / 255.0, 0.0, 1.0)) * 255.0;
        v.rgb = l;
    }
    return v;
}

vec4 img_at(ivec2 p) {
    vec4 t = texelFetch(img, clamp(p, ivec2(0), img_size() - 1), 0);
    precise vec4 c = t * 255.0;
    return img_raw() ? t : roundEven(c);
}

vec4 emit(vec4 v) {
    if (dst_code8()) {
        return clamp(v / 255.0, 0.0, 1.0);
    }
    if (dst_raw()) {
        return v;
    }
    return write_code(clamp(v / 255.0, 0.0, 1.0));
}

// lrintf: to nearest, halves to even.
vec4 q8n(vec4 v) {
    return stage8() ? clamp(roundEven(v), 0.0, 255.0) : clamp(v, 0.0, 255.0);
}

// The C cast of a double to uint8.
vec4 q8t(vec4 v) {
    return stage8() ? clamp(trunc(v), 0.0, 255.0) : clamp(v, 0.0, 255.0);
}

vec4 pick(vec4 m, vec4 done, vec4 orig) {
    return mix(orig, done, greaterThan(m, vec4(0.5)));
}

// Whole codes for the filters' integer arithmetic.
ivec4 code8(vec4 v) {
    return ivec4(clamp(roundEven(v), 0.0, 255.0));
}

// FAST_DIV255 of ffmpeg's overlay.
int div255(int x) {
    return int(((uint(x) + 128u) * 257u) >> 16);
}

ivec3 div255(ivec3 x) {
    return ivec3(div255(x.r), div255(x.g), div255(x.b));
}

// overlay=0:0:format=rgb on a main frame with alpha: s over d, integers.
ivec4 overlay8(ivec4 d, ivec4 s) {
    int da = d.a;
    int sa = s.a;
    int al = sa;
    if (al != 0 && al != 255) {
        al = ((al << 16) - (al << 9) + al) / (((al + da) << 8) - (al + da) - da * al);
    }
    if (al == 255) {
        return s;
    }
    if (al == 0) {
        return d;
    }
    return ivec4(div255(d.rgb * (255 - al) + s.rgb * al), da + div255((255 - da) * sa));
}

// Porter–Duff over on straight code.
vec4 overlayf(vec4 d, vec4 s) {
    precise float sa = s.a / 255.0;
    precise float da = d.a / 255.0;
    precise float oa = sa + da * (1.0 - sa);
    if (oa <= 0.0) {
        return vec4(d.rgb, 0.0);
    }
    precise vec3 rgb = (s.rgb * sa + d.rgb * da * (1.0 - sa)) / oa;
    return vec4(rgb, oa * 255.0);
}

// A layer pixel for the geometric kinds: transparent outside the picture.
vec4 layer_at(ivec2 q) {
    return inside(q, aux_size()) ? aux_ws(q) : vec4(0.0);
}

// The layer's source point for the output pixel centre (x, y) through the
// inverse mapping (a, b, c, d, e, f), in source pixels.
vec2 mapped(ivec2 p, vec4 abcd, vec2 ef) {
    vec2 xy = vec2(p) + 0.5;
    precise vec2 s = vec2(abcd.x * xy.x + abcd.y * xy.y + ef.x, abcd.z * xy.x + abcd.w * xy.y + ef.y);
    return s;
}

// Bilinear over the four pixels around the point, on premultiplied colour
// (rgb·a, a) so that edges next to transparency do not darken.
vec4 layer_tap(vec2 point) {
    precise vec2 s = point - 0.5;
    vec2 base = floor(s);
    ivec2 i = ivec2(base);
    precise vec2 t = s - base;
    vec4 v[4] = vec4[4](layer_at(i), layer_at(i + ivec2(1, 0)), layer_at(i + ivec2(0, 1)), layer_at(i + ivec2(1, 1)));
    precise vec4 m[4];
    for (int k = 0; k < 4; ++k) {
        m[k] = vec4(v[k].rgb * v[k].a, v[k].a);
    }
    precise vec4 r = mix(mix(m[0], m[1], t.x), mix(m[2], m[3], t.x), t.y);
    return r;
}

// A premultiplied value as straight colour, whole codes in 8-bit mode.
vec4 straight(vec4 m) {
    if (m.a <= 0.0) {
        return vec4(0.0);
    }
    precise vec4 s = vec4(m.rgb / m.a, m.a);
    return stage8() ? clamp(roundEven(s), 0.0, 255.0) : s;
}

// A layer pixel over d, with the alpha multiplier when `apply` is set.
vec4 layer_over(vec4 d, vec4 s, float multiplier, bool apply) {
    if (apply) {
        precise float a = s.a * multiplier;
        s.a = stage8() ? roundEven(a) : a;
    }
    return stage8() ? vec4(overlay8(code8(d), code8(s))) : overlayf(d, s);
}
