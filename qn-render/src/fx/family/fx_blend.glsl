// Kind 25, blend: the graph's blend (A its top, B its bottom), overlay (A
// the main frame, B the overlaid layer), alphamerge and maskedmerge. In
// 8-bit mode vf_blend's integer arithmetic at depth 8, integer divisions
// truncating; with an opacity o the modes give A + (EXPR − A)·o.
// k[0] = (mode, opacity, alpha back from A, final q8n); k[1] = channel mask;
// k[2] = (k1, k2) of the sharpening expression; img: maskedmerge's mask.
int blend8(int mode, int a, int b) {
    switch (mode) {
        case 1: return 255 - (255 - a) * (255 - b) / 255;
        case 2: return a * b / 255;
        case 3: return min(a, b);
        case 5: return a < 128 ? 2 * (a * b / 255) : 255 - 2 * ((255 - a) * (255 - b) / 255);
        case 9: return min(255, a + b);
        case 10: return max(a, b);
        case 12: return b < 128 ? 2 * (b * a / 255) : 255 - 2 * ((255 - b) * (255 - a) / 255);
        case 13: return abs(a - b);
        case 14: return a + b - (2 * a * b) / 255;
        case 15: return a == 255 ? a : min(255, (b << 8) / (255 - a));
        case 16: return a == 0 ? a : max(0, 255 - ((255 - b) << 8) / a);
    }
    return a;
}

float blendf(int mode, float a, float b) {
    precise float r = a;
    switch (mode) {
        case 1: r = 255.0 - (255.0 - a) * (255.0 - b) / 255.0; break;
        case 2: r = a * b / 255.0; break;
        case 3: r = min(a, b); break;
        case 5: r = a < 128.0 ? 2.0 * (a * b / 255.0) : 255.0 - 2.0 * ((255.0 - a) * (255.0 - b) / 255.0); break;
        case 9: r = min(255.0, a + b); break;
        case 10: r = max(a, b); break;
        case 12: r = b < 128.0 ? 2.0 * (b * a / 255.0) : 255.0 - 2.0 * ((255.0 - b) * (255.0 - a) / 255.0); break;
        case 13: r = abs(a - b); break;
        case 14: r = a + b - (2.0 * a * b) / 255.0; break;
        case 15: r = a >= 255.0 ? a : min(255.0, b * 256.0 / (255.0 - a)); break;
        case 16: r = a <= 0.0 ? a : max(0.0, 255.0 - (255.0 - b) * 256.0 / a); break;
    }
    return r;
}

// Modes of blend's all_mode, with its all_opacity.
vec4 blend_mode(int mode, vec4 a, vec4 b, float o) {
    vec4 r;
    for (int c = 0; c < 4; ++c) {
        float e = stage8() ? float(blend8(mode, code8(a)[c], code8(b)[c])) : blendf(mode, a[c], b[c]);
        precise float t = a[c] + (e - a[c]) * o;
        r[c] = stage8() ? trunc(t) : t;
    }
    return r;
}

vec4 blend_normal(vec4 a, vec4 b, float o) {
    if (stage8() && o >= 1.0) {
        return a;
    }
    if (stage8() && o <= 0.0) {
        return b;
    }
    precise vec4 r = a * o + b * (1.0 - o);
    return stage8() ? trunc(r) : r;
}

// blend with all_expr "clip(A*k1-B*k2,0,255)".
vec4 sharpen(vec4 a, vec4 b) {
    precise vec4 e = clamp(a * u.k[2].x - b * u.k[2].y, 0.0, 255.0);
    return stage8() ? trunc(e) : e;
}

vec4 maskedmerge(ivec2 p, vec4 a, vec4 b) {
    vec4 m = img_at(p);
    if (stage8()) {
        ivec4 ia = code8(a);
        ivec4 im = code8(m);
        return vec4((ia * (255 - im) + im * code8(b) + 127) / 255);
    }
    precise vec4 r = (a * (255.0 - m) + m * b) / 255.0;
    return r;
}

vec4 fx2(ivec2 p) {
    vec4 a = src_clamp(p);
    vec4 b = aux_at(p);
    int mode = int(u.k[0].x);
    vec4 r;
    if (mode == 0) {
        r = blend_normal(a, b, u.k[0].y);
    } else if (mode == 4) {
        r = sharpen(a, b);
    } else if (mode == 6) {
        r = vec4(a.rgb, b.r);
    } else if (mode == 7) {
        r = pick(u.k[1], maskedmerge(p, a, b), a);
    } else if (mode == 8) {
        r = pick(u.k[1], b, a);
    } else if (mode == 11) {
        r = stage8() ? vec4(overlay8(code8(a), code8(b))) : overlayf(a, b);
    } else {
        r = blend_mode(mode, a, b, u.k[0].y);
    }
    if (u.k[0].z > 0.5) {
        r.a = a.a;
    }
    return u.k[0].w > 0.5 ? q8n(r) : r;
}
