// Kind 21, fir: gblur with one step is the Alvarez–Mazorra recursion, which
// along one axis is exactly two one-sided exponential convolutions. The
// forward pass sums the input continued before position 0 by its edge (or
// by zero); the backward pass sums the forward result continued past the
// end by what the border leaves there, applies the axis's postscale and
// rounding, and keeps the channels outside the mask from aux. The tail past
// L taps weighs below 1e-5 and is dropped.
// With the edge repeated, the picture's own edge is the encoder's: the pass
// runs gblur's recursion itself, each step ν·y + x fused as the encoder's
// vector code computes it, over the `window` samples before the pixel,
// started as if the line began there. The start's error falls below a
// rounding step within the window, so the sums agree to the last bit; the
// boundary scale starts a line that does begin there.
// k[0] = (axis 0 rows / 1 columns, L, 0 forward / 1 backward, final rounding)
// k[1] = channel mask; k[2] = (border, m, ν, postscale); k[3] = (boundary
// scale, window); table: ν^i, i = 0…L.
vec4 recursion(ivec2 p, ivec2 axis, ivec2 line, int x, int n) {
    float nu = u.k[2].z;
    float scale = u.k[3].x;
    int window = int(u.k[3].y);
    if (u.k[0].z <= 0.5) {
        int first = max(0, x - window);
        precise vec4 y = src_at(line + axis * first) * scale;
        for (int q = first + 1; q <= x; ++q) {
            y = fused(vec4(nu), y, src_at(line + axis * q));
        }
        return y;
    }
    int last = min(n - 1, x + window);
    precise vec4 z = src_at(line + axis * last) * scale;
    for (int q = last - 1; q >= x; --q) {
        z = fused(vec4(nu), z, src_at(line + axis * q));
    }
    precise vec4 scaled = z * u.k[2].w;
    vec4 out_v = u.k[0].w > 0.5 ? q8n(scaled) : scaled;
    return pick(u.k[1], out_v, aux_at(p));
}

vec4 fx2(ivec2 p) {
    bool columns = u.k[0].x > 0.5;
    int taps = int(u.k[0].y);
    int border = int(u.k[2].x);
    int m = int(u.k[2].y);
    float nu = u.k[2].z;
    ivec2 axis = columns ? ivec2(0, 1) : ivec2(1, 0);
    int n = columns ? src_size().y : src_size().x;
    int x = columns ? p.y : p.x;
    ivec2 line = p - axis * x;
    if (border == 1 && u.k[3].y > 0.5) {
        return recursion(p, axis, line, x, n);
    }
    precise vec4 sum = vec4(0.0);
    if (u.k[0].z <= 0.5) {
        vec4 before = (border == 1 || border == 3) ? src_at(line) : vec4(0.0);
        for (int j = 0; j <= taps; ++j) {
            int q = x - j;
            sum += (q >= 0 ? src_at(line + axis * q) : before) * tabi(j);
        }
        return sum;
    }
    ivec2 last = line + axis * (n - 1);
    vec4 y = src_at(last);
    vec4 c = aux_at(last);
    for (int i = 0; i <= taps; ++i) {
        int q = x + i;
        precise vec4 v;
        if (q < n) {
            v = src_at(line + axis * q);
        } else {
            float w = tabi(min(q - (n - 1), m));
            if (border == 2) {
                v = y * w;
            } else if (border == 3) {
                v = c * (1.0 - w) / (1.0 - nu) + y * w;
            } else if (border == 1) {
                v = y;
            } else {
                v = vec4(0.0);
            }
        }
        sum += v * tabi(i);
    }
    precise vec4 scaled = sum * u.k[2].w;
    vec4 out_v = u.k[0].w > 0.5 ? q8n(scaled) : scaled;
    return pick(u.k[1], out_v, aux_at(p));
}
