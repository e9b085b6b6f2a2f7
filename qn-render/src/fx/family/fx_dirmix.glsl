// Kind 31, dirmix: the directional blur as the graph builds it, N copies
// each shifted by pad plus crop (transparent border), mixed with equal
// weights as vf_mix (the sum in float, times 1/N, lrintf).
// k[0] = (N, 1/N as f32); table: the offsets as pairs (dx, dy).
vec4 fx2(ivec2 p) {
    int n = int(u.k[0].x);
    precise vec4 sum = vec4(0.0);
    for (int i = 0; i < n; ++i) {
        ivec2 d = ivec2(trunc(tabi(2 * i)), trunc(tabi(2 * i + 1)));
        sum += src_zero(p - d);
    }
    precise vec4 v = sum * u.k[0].y;
    return stage8() ? clamp(roundEven(v), 0.0, 255.0) : v;
}
