// Kind 38, rotate: the graph's rotate=angle:c=none, vf_rotate letter for
// letter at 8 bits: the source point in 16.16 integers, bilinear sampling
// as interpolate_bilinear8 with truncation, and nothing painted where the
// point lies more than one pixel outside the picture (aux).
// k[0] = (c, s, inw, inh); k[1] = (x0 high, x0 low, y0 high, y0 low); k[2].x = nearest.
vec4 rotate_bilinear8(int x, int y, int inw, int inh) {
    int ix = clamp(x >> 16, 0, inw - 1);
    int iy = clamp(y >> 16, 0, inh - 1);
    int fx = x & 0xFFFF;
    int fy = y & 0xFFFF;
    int ix1 = min(ix + 1, inw - 1);
    int iy1 = min(iy + 1, inh - 1);
    ivec4 s00 = code8(aux_at(ivec2(ix, iy)));
    ivec4 s01 = code8(aux_at(ivec2(ix1, iy)));
    ivec4 s10 = code8(aux_at(ivec2(ix, iy1)));
    ivec4 s11 = code8(aux_at(ivec2(ix1, iy1)));
    ivec4 s0 = (65536 - fx) * s00 + fx * s01;
    ivec4 s1 = (65536 - fx) * s10 + fx * s11;
    // ((65536 − fy)·s0 + fy·s1) >> 32 in unsigned 32-bit halves.
    uvec4 a = uvec4(65536 - fy);
    uvec4 b = uvec4(fy);
    uvec4 h = a * (uvec4(s0) >> 16) + b * (uvec4(s1) >> 16);
    uvec4 l = a * (uvec4(s0) & 0xFFFFu) + b * (uvec4(s1) & 0xFFFFu);
    return vec4((h + (l >> 16)) >> 16);
}

vec4 rotate_bilinear(int x, int y, int inw, int inh) {
    int ix = clamp(x >> 16, 0, inw - 1);
    int iy = clamp(y >> 16, 0, inh - 1);
    float fx = float(x & 0xFFFF) / 65536.0;
    float fy = float(y & 0xFFFF) / 65536.0;
    int ix1 = min(ix + 1, inw - 1);
    int iy1 = min(iy + 1, inh - 1);
    precise vec4 top = mix(aux_at(ivec2(ix, iy)), aux_at(ivec2(ix1, iy)), fx);
    precise vec4 bottom = mix(aux_at(ivec2(ix, iy1)), aux_at(ivec2(ix1, iy1)), fx);
    precise vec4 v = mix(top, bottom, fy);
    return v;
}

vec4 fx2(ivec2 p) {
    int c = int(u.k[0].x);
    int s = int(u.k[0].y);
    int inw = int(u.k[0].z);
    int inh = int(u.k[0].w);
    int x0 = int(u.k[1].x) * 65536 + int(u.k[1].y);
    int y0 = int(u.k[1].z) * 65536 + int(u.k[1].w);
    int x = x0 + p.y * s + p.x * c;
    int y = y0 + p.y * c - p.x * s;
    int x1 = x >> 16;
    int y1 = y >> 16;
    if (x1 < -1 || x1 > inw || y1 < -1 || y1 > inh) {
        return vec4(0.0);
    }
    if (u.k[2].x > 0.5) {
        return aux_at(ivec2(clamp(x1, 0, inw - 1), clamp(y1, 0, inh - 1)));
    }
    return stage8() ? rotate_bilinear8(x, y, inw, inh) : rotate_bilinear(x, y, inw, inh);
}
