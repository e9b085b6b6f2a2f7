// Kind 3, levels: the common set, then the channel's own; a set left at
// identity is skipped, as the graph leaves its expression out.
// k[0..3] = sets all, R, G, B: (inB, inW, 1/γ, outB); k[4] = outW of each
// set; k[5] = set touched; k[6] = γ equals 1.
float level(int set, float x) {
    vec4 s = u.k[set];
    precise float t;
    if (s.y == s.x) {
        // A step at inB: the division would leave NaN in a float export.
        t = x >= s.x ? 1.0 : 0.0;
    } else {
        t = clamp((x - s.x) / (s.y - s.x), 0.0, 1.0);
    }
    float g = u.k[6][set] > 0.5 ? t : spow(t, s.z);
    precise float out_v = s.w + (u.k[4][set] - s.w) * g;
    return out_v;
}

vec4 fx(vec4 c, ivec2 p) {
    vec4 o = c;
    for (int ch = 1; ch <= 3; ++ch) {
        float x = c[ch - 1];
        if (u.k[5].x > 0.5) {
            x = level(0, x);
        }
        if (u.k[5][ch] > 0.5) {
            x = level(ch, x);
        }
        o[ch - 1] = x;
    }
    return o;
}
