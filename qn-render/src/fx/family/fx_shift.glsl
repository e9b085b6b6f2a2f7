// Kind 26, shift: each channel by whole pixels, pad plus crop (zero outside
// the input, k[2].x = 0) or rgbashift edge=smear (the edge pixel, 1). The
// output size is the pass's own.
// k[0] = (dxR, dyR, dxG, dyG), k[1] = (dxB, dyB, dxA, dyA).
vec4 fx2(ivec2 p) {
    ivec2 d[4] = ivec2[4](ivec2(trunc(u.k[0].xy)), ivec2(trunc(u.k[0].zw)), ivec2(trunc(u.k[1].xy)),
                          ivec2(trunc(u.k[1].zw)));
    bool smear = u.k[2].x > 0.5;
    vec4 o;
    for (int c = 0; c < 4; ++c) {
        ivec2 q = p - d[c];
        o[c] = (smear ? src_clamp(q) : src_zero(q))[c];
    }
    return o;
}
