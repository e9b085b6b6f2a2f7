// Kind 43, swsh: the row pass of the graph's scale=W:H from RGBA to RGBA,
// libswscale letter for letter: RGBA codes to Y, U, V (BT.601 limited range,
// rgb32ToY and rgb32ToUV, or rgb32ToUV_half from pixel pairs) and A (14
// bits, rgbaToA), filtered along the row (>> 13, at most 32767). The output
// holds (Y, U, V, A) as integers at the scaled width and the input height.
// k[0] = (luma filter size, chroma filter size, chroma from pairs, offset of
// the chroma entries); k[1], k[2], k[3] = (ry, gy, by), (ru, gu, bu), (rv, gv, bv).
// Table: per output column [pos, coefficients…] for luma, then for chroma.
ivec4 sws_code(ivec2 q) {
    return ivec4(roundEven(src_at(q)));
}

int sws_weighted(ivec3 k, ivec3 c, int bias) {
    return (k.x * 256 * c.r + k.y * 256 * c.g + k.z * 256 * c.b + bias) >> 17;
}

// rgb32ToUV_half: the sums of two pixels, shifted in unsigned 32-bit with wrap-around.
int sws_pair(ivec3 k, ivec3 s) {
    int t = k.x * 256 * s.r + k.y * 256 * s.g + k.z * 256 * s.b;
    return int((uint(t) + 0x80000000u + 0x20000u) >> 18);
}

vec4 fx2(ivec2 p) {
    int fs = int(u.k[0].x);
    int fc = int(u.k[0].y);
    bool pairs = u.k[0].z > 0.5;
    int offset = int(u.k[0].w);
    ivec3 ky = ivec3(u.k[1].xyz);
    ivec3 ku = ivec3(u.k[2].xyz);
    ivec3 kv = ivec3(u.k[3].xyz);
    int last = src_size().x - 1;
    int base = p.x * (fs + 1);
    int pos = int(tabi(base));
    int sy = 0;
    int sa = 0;
    for (int j = 0; j < fs; ++j) {
        int kj = int(tabi(base + 1 + j));
        ivec4 c = sws_code(ivec2(min(pos + j, last), p.y));
        sy += sws_weighted(ky, c.rgb, 134283264) * kj;
        sa += ((c.a << 6) | (c.a >> 2)) * kj;
    }
    int cb = offset + p.x * (fc + 1);
    int cpos = int(tabi(cb));
    int su = 0;
    int sv = 0;
    for (int j = 0; j < fc; ++j) {
        int kj = int(tabi(cb + 1 + j));
        int x = cpos + j;
        if (pairs) {
            ivec3 s = sws_code(ivec2(min(2 * x, last), p.y)).rgb + sws_code(ivec2(min(2 * x + 1, last), p.y)).rgb;
            su += sws_pair(ku, s) * kj;
            sv += sws_pair(kv, s) * kj;
        } else {
            ivec3 c = sws_code(ivec2(min(x, last), p.y)).rgb;
            su += sws_weighted(ku, c, 1073807360) * kj;
            sv += sws_weighted(kv, c, 1073807360) * kj;
        }
    }
    return vec4(min(ivec4(sy, su, sv, sa) >> 13, ivec4(32767)));
}
