// Kind 36, scan: gblur for large σ. The two one-sided exponential
// convolutions of kind 21, each built by doubling, S_2n(x) = S_n(x) +
// ν^n·S_n(x ∓ n), so that a direction takes log₂(L) passes whatever σ is;
// past the frame's edge S_n follows the closed form of the continuation.
// k[0] = (axis, direction: 0 forward / 1 backward, n, ν^n); k[1] = channel
// mask; k[2] = (border, m, ν, postscale); k[3] = (last backward step, final
// clip and lrintf). src: S_n; aux: the axis input; img: the forward result.

// Σ over i < cnt of ν^(e0 + s·i).
float gsum(float nu, float e0, float s, float cnt) {
    if (cnt <= 0.0) {
        return 0.0;
    }
    precise float r = pow(nu, s);
    precise float g = pow(nu, e0) * (1.0 - pow(r, cnt)) / (1.0 - r);
    return g;
}

// Σ over i < cnt of ν^i·y_ext(N − 1 + k + i) past the last sample.
vec4 tail(ivec2 last, int k, int cnt) {
    int border = int(u.k[2].x);
    float m = u.k[2].y;
    float nu = u.k[2].z;
    float c = float(cnt);
    vec4 y = img_at(last);
    float i1 = clamp(m - float(k) + 1.0, 0.0, c);
    precise float s = gsum(nu, float(k), 2.0, i1) + pow(nu, m) * gsum(nu, i1, 1.0, c - i1);
    precise vec4 t = vec4(0.0);
    if (border == 2) {
        t = y * s;
    } else if (border == 3) {
        precise vec4 a = aux_at(last) / (1.0 - nu);
        t = a * gsum(nu, 0.0, 1.0, c) + (y - a) * s;
    } else if (border == 1) {
        t = y * gsum(nu, 0.0, 1.0, c);
    }
    return t;
}

vec4 fx2(ivec2 p) {
    bool columns = u.k[0].x > 0.5;
    int n = int(u.k[0].z);
    float nun = u.k[0].w;
    int border = int(u.k[2].x);
    ivec2 axis = columns ? ivec2(0, 1) : ivec2(1, 0);
    int length = columns ? src_size().y : src_size().x;
    int x = columns ? p.y : p.x;
    ivec2 line = p - axis * x;
    vec4 v = src_at(p);
    vec4 t;
    if (u.k[0].y <= 0.5) {
        int q = x - n;
        if (q >= 0) {
            t = src_at(line + axis * q);
        } else if (border == 1 || border == 3) {
            t = aux_at(line) * gsum(u.k[2].z, 0.0, 1.0, float(n));
        } else {
            t = vec4(0.0);
        }
        precise vec4 sum = v + t * nun;
        return sum;
    }
    int q = x + n;
    t = q < length ? src_at(line + axis * q) : tail(line + axis * (length - 1), q - (length - 1), n);
    precise vec4 sum = v + t * nun;
    if (u.k[3].x <= 0.5) {
        return sum;
    }
    precise vec4 scaled = sum * u.k[2].w;
    vec4 done = u.k[3].y > 0.5 ? q8n(scaled) : scaled;
    return pick(u.k[1], done, aux_at(p));
}
