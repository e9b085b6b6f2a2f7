// Kind 39, conv: a symmetric kernel along one axis, the feathering of masks.
// k[0] = (axis: 0 rows, 1 columns; half-length L; border: 0 transparent,
// 1 the edge pixel); table: w[0] … w[L], w0 + 2·Σ wk = 1.
vec4 conv_at(ivec2 q) {
    return u.k[0].z > 0.5 ? src_clamp(q) : src_zero(q);
}

vec4 fx2(ivec2 p) {
    ivec2 d = u.k[0].x > 0.5 ? ivec2(0, 1) : ivec2(1, 0);
    int taps = int(u.k[0].y);
    precise vec4 sum = conv_at(p) * tabi(0);
    for (int k = 1; k <= taps; ++k) {
        sum += (conv_at(p + k * d) + conv_at(p - k * d)) * tabi(k);
    }
    return q8n(sum);
}
