// Kind 27, geq: sampling at a computed coordinate as vf_geq does it
// (bilinear, the coordinate clamped into the frame as getpix clamps it; the
// write a C cast to uint8 in 8-bit mode). X, Y are the pixel's integer coordinates.
// k[0].x: 0 wave (table: dy(X) for W values, then dx(Y) for H; k[0].yz
// whether each exists), 1 chroma aberration of five taps k[1] … k[5] =
// (dxR, dyR, dxB, dyB), 2 radial aberration (k[1] = (cx, cy, taps ≤ 8),
// k[2 …] = (sR, sB)), 3 rgbashift edge=smear (k[1] = (rh, rv, bh, bv)).
// getpix clamps the coordinate to W − 2 and H − 2, so the last column and
// row are reached only through the fraction toward them.
vec4 bilinear(vec2 at) {
    ivec2 s = src_size();
    vec2 c = clamp(at, vec2(0.0), vec2(max(s - 2, ivec2(0))));
    ivec2 i = ivec2(trunc(c));
    ivec2 n = min(i + 1, s - 1);
    precise vec2 f = c - vec2(i);
    vec4 a = src_at(i);
    vec4 b = src_at(ivec2(n.x, i.y));
    vec4 cc = src_at(ivec2(i.x, n.y));
    vec4 d = src_at(n);
    precise vec4 v = (1.0 - f.y) * ((1.0 - f.x) * a + f.x * b) + f.y * ((1.0 - f.x) * cc + f.x * d);
    return v;
}

float geq_write(float v) {
    return stage8() ? clamp(trunc(v), 0.0, 255.0) : v;
}

vec4 fx2(ivec2 p) {
    int formula = int(u.k[0].x);
    vec2 xy = vec2(p);
    // The channels a formula keeps are the graph's alpha(X, Y) or g(X, Y),
    // read through getpix too: at the last column and row its neighbour's.
    vec4 o = formula == 3 ? src_at(p) : bilinear(xy);
    if (formula == 0) {
        float dy = u.k[0].y > 0.5 ? tabi(p.x) : 0.0;
        float dx = u.k[0].z > 0.5 ? tabi(out_size().x + p.y) : 0.0;
        vec4 v = bilinear(xy + vec2(dx, dy));
        return vec4(geq_write(v.r), geq_write(v.g), geq_write(v.b), o.a);
    }
    if (formula == 1) {
        precise float r = 0.0;
        precise float b = 0.0;
        for (int t = 0; t < 5; ++t) {
            vec4 k = u.k[1 + t];
            r += bilinear(xy + k.xy).r;
            b += bilinear(xy + k.zw).b;
        }
        return vec4(geq_write(r / 5.0), o.g, geq_write(b / 5.0), o.a);
    }
    if (formula == 2) {
        vec2 centre = u.k[1].xy;
        int taps = clamp(int(u.k[1].z), 1, 8);
        precise float r = 0.0;
        precise float b = 0.0;
        for (int t = 0; t < taps; ++t) {
            vec2 s = u.k[2 + t].xy;
            precise vec2 at_r = centre + (xy - centre) * s.x;
            precise vec2 at_b = centre + (xy - centre) * s.y;
            r += bilinear(at_r).r;
            b += bilinear(at_b).b;
        }
        return vec4(geq_write(r / float(taps)), o.g, geq_write(b / float(taps)), o.a);
    }
    ivec2 dr = ivec2(trunc(u.k[1].xy));
    ivec2 db = ivec2(trunc(u.k[1].zw));
    return vec4(src_clamp(p - dr).r, o.g, src_clamp(p - db).b, o.a);
}
