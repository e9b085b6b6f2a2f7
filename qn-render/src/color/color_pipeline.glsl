// Kind 1000, the colour pipeline: conversions between the working space and
// the outside. k[0] holds what each entry is told; fs_out is the export's
// output pass.
#ifdef QN_FRAGMENT
layout(location = 0) out vec4 qn_color;

vec3 from_lin(vec3 l, float tr) {
    vec3 x = clamp(l, 0.0, 1.0);
    int t = int(roundEven(tr));
    if (t == 1) {
        return vec3(enc709(x.r), enc709(x.g), enc709(x.b));
    }
    if (t == 2) {
        return x;
    }
    return enc3(x);
}

vec3 to_lin(vec3 c, float tr) {
    int t = int(roundEven(tr));
    if (t == 1) {
        return vec3(dec709(c.r), dec709(c.g), dec709(c.b));
    }
    if (t == 2) {
        return c;
    }
    return dec3(c);
}

// k[0] = (write code, transfer, limited range, premultiplied alpha). A
// float target keeps linear light outside 0…1.
vec4 fs_out() {
    vec4 w = texelFetch(src, ivec2(gl_FragCoord.xy), 0);
    float a = w.a;
    vec3 lin = work_code() ? dec3(w.rgb) : (a > 0.0 ? w.rgb / a : vec3(0.0));
    if (u.k[0].x < 0.5) {
        return u.k[0].w > 0.5 ? vec4(lin * a, a) : vec4(lin, a);
    }
    precise vec3 c = from_lin(lin, u.k[0].y);
    if (u.k[0].z > 0.5) {
        c = (c * 219.0 + 16.0) / 255.0;
    }
    if (u.k[0].w > 0.5) {
        c = c * a;
    }
    return vec4(c, a);
}

// An 8-bit picture into the working space; k[0] = (transfer, limited
// range, premultiplied in code). An 8-bit working target keeps straight
// sRGB code.
vec4 fs_in() {
    vec4 w = texelFetch(src, ivec2(gl_FragCoord.xy), 0);
    float a = w.a;
    vec3 c = w.rgb;
    if (u.k[0].z > 0.5) {
        c = a > 0.0 ? c / a : vec3(0.0);
    }
    if (u.k[0].y > 0.5) {
        c = clamp((c * 255.0 - 16.0) / 219.0, 0.0, 1.0);
    }
    if (work_code()) {
        return int(roundEven(u.k[0].x)) == 0 ? vec4(c, a) : vec4(enc3(to_lin(c, u.k[0].x)), a);
    }
    return store(vec4(to_lin(c, u.k[0].x) * a, a));
}

// Premultiplied "over" for float targets, which cannot be blended.
vec4 fs_over() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 s = texelFetch(src, p, 0);
    vec4 d = texelFetch(aux, p, 0);
    precise vec4 o = s + d * (1.0 - s.a);
    return store(o);
}

// The upper layer for hardware blending.
vec4 fs_copy() {
    return texelFetch(src, ivec2(gl_FragCoord.xy), 0);
}

// BT.709 luma and chroma of 8-bit sRGB code, the way the encoder's own
// conversion reads it; k[0].z > 0.5 keeps full range.
float yuv_code(vec3 c, int plane) {
    const float kr = 0.2126;
    const float kb = 0.0722;
    precise float y = kr * c.r + (1.0 - kr - kb) * c.g + kb * c.b;
    bool full = u.k[0].z > 0.5;
    if (plane == 0) {
        return full ? roundEven(y) : roundEven(16.0 + y * 219.0 / 255.0);
    }
    float d = plane == 1 ? (c.b - y) / (2.0 * (1.0 - kb)) : (c.r - y) / (2.0 * (1.0 - kr));
    return clamp(full ? roundEven(128.0 + d) : roundEven(128.0 + d * 224.0 / 255.0), 0.0, 255.0);
}

vec3 code_at(int x, int y) {
    return roundEven(texelFetch(src, ivec2(x, y), 0).rgb * 255.0);
}

// Packs the output pass's code into I420 bytes, four a texel, rows of w
// bytes: the Y plane, then U and V with two chroma rows in each row.
// k[0] = (w, h, full range, 0); chroma averages each 2 × 2 block.
vec4 fs_yuv420() {
    ivec2 t = ivec2(gl_FragCoord.xy);
    int w = int(u.k[0].x);
    int h = int(u.k[0].y);
    vec4 o;
    if (t.y < h) {
        for (int k = 0; k < 4; ++k) {
            o[k] = yuv_code(code_at(4 * t.x + k, t.y), 0);
        }
        return o / 255.0;
    }
    int r = t.y - h;
    int quarter = h / 4;
    int plane = r < quarter ? 1 : 2;
    int rr = r % quarter;
    int half_w = w / 2;
    int cy = 2 * rr + (4 * t.x >= half_w ? 1 : 0);
    int cx0 = (4 * t.x) % half_w;
    for (int k = 0; k < 4; ++k) {
        int x = 2 * (cx0 + k);
        int y = 2 * cy;
        precise vec3 sum = code_at(x, y) + code_at(x + 1, y) + code_at(x, y + 1) + code_at(x + 1, y + 1);
        o[k] = yuv_code(sum * 0.25, plane);
    }
    return o / 255.0;
}

void main() {
    qn_color = QN_ENTRY();
}
#endif
