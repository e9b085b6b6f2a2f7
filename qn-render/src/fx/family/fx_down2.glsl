// Kind 22, down2: one pyramid step for large blur radii, the mean of the
// input pixels under the output pixel (one column or row at an odd edge).
vec4 fx2(ivec2 p) {
    ivec2 s = src_size();
    precise vec4 sum = vec4(0.0);
    float count = 0.0;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            ivec2 q = p * 2 + ivec2(i, j);
            if (inside(q, s)) {
                sum += src_at(q);
                count += 1.0;
            }
        }
    }
    precise vec4 mean = sum / max(count, 1.0);
    return mean;
}
