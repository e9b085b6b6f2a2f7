// Kind 44, swsv: the column pass and the conversion back to RGB,
// yuv2rgb_full_X_c with yuv2rgb_write_full (limited range), libswscale
// letter for letter, on kind 43's (Y, U, V, A) at 15 bits.
// k[0] = (column filter size, input height); k[1] = (yc, yo, v2r, v2g),
// k[2] = (u2g, u2b); table: per output row [pos, coefficients…].
int sws_clip30(int v) {
    return (v & int(0xC0000000u)) != 0 ? (v < 0 ? 0 : (1 << 30) - 1) : v;
}

vec4 fx2(ivec2 p) {
    int fs = int(u.k[0].x);
    int sh = int(u.k[0].y);
    int base = p.y * (fs + 1);
    int pos = int(tabi(base));
    ivec4 acc = ivec4(1 << 9, (1 << 9) - (128 << 19), (1 << 9) - (128 << 19), 1 << 18);
    for (int j = 0; j < fs; ++j) {
        int kj = int(tabi(base + 1 + j));
        acc += ivec4(src_at(ivec2(p.x, min(sh - 1, pos + j)))) * kj;
    }
    int y = acc.x >> 10;
    int cu = acc.y >> 10;
    int cv = acc.z >> 10;
    int a = acc.w >> 19;
    if ((a & 0x100) != 0) {
        a = clamp(a, 0, 255);
    }
    int yc = (y - int(u.k[1].y)) * int(u.k[1].x) + (1 << 21);
    int r = yc + cv * int(u.k[1].z);
    int g = yc + cv * int(u.k[1].w) + cu * int(u.k[2].x);
    int b = yc + cu * int(u.k[2].y);
    if (((r | g | b) & int(0xC0000000u)) != 0) {
        r = sws_clip30(r);
        g = sws_clip30(g);
        b = sws_clip30(b);
    }
    return vec4(uint(r) >> 22, uint(g) >> 22, uint(b) >> 22, a);
}
