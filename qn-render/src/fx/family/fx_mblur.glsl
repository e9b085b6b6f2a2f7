// Kind 45, mblur: the layer's motion blur, the mean of the layer picture
// (aux) through N inverse matrices (its positions inside the shutter
// window), laid once over the input or a transparent underlay with kind
// 37's arithmetic.
// k[0] = (N, underlay, per-pixel time shift, method: 0 mean and over, 1 add
// one sample into a running sum, 2 lay a finished sum over); k[1] = (alpha
// multiplier, apply it; method 1: the sum starts at zero, the sample's
// weight); k[2] = the rectangle of all positions (x0, y0, x1, y1); table:
// N matrices (a, b, c, d, e, f).
vec4 matrix_of(int i) {
    return vec4(tabi(6 * i), tabi(6 * i + 1), tabi(6 * i + 2), tabi(6 * i + 3));
}

vec2 shift_of(int i) {
    return vec2(tabi(6 * i + 4), tabi(6 * i + 5));
}

vec2 matrix_point(int i, ivec2 p) {
    return mapped(p, matrix_of(i), shift_of(i));
}

// Interleaved gradient noise (Jimenez 2014): the same in the preview and the file.
float gradient_noise(ivec2 p) {
    precise float v = fract(52.9829189 * fract(0.06711056 * float(p.x) + 0.00583715 * float(p.y)));
    return v;
}

vec4 sample_sum(ivec2 p, int n) {
    precise vec4 sum = vec4(0.0);
    if (u.k[0].z <= 0.5) {
        for (int i = 0; i < n; ++i) {
            sum += layer_tap(matrix_point(i, p));
        }
        return sum;
    }
    // A time shift in [−½, ½): the points slide along as a window, one
    // matrix per sample; at the window's ends the edge step continues.
    float f = gradient_noise(p) - 0.5;
    vec2 a = matrix_point(0, p);
    vec2 b = n > 1 ? matrix_point(1, p) : a;
    vec2 back = b - a;
    for (int i = 0; i < n; ++i) {
        vec2 step = b - a;
        precise vec2 q = a + (f < 0.0 ? back : step) * f;
        sum += layer_tap(q);
        back = step;
        a = b;
        b = i + 2 < n ? matrix_point(i + 2, p) : a + step;
    }
    return sum;
}

vec4 fx2(ivec2 p) {
    int method = int(roundEven(u.k[0].w));
    int n = max(1, int(roundEven(u.k[0].x)));
    vec2 xy = vec2(p) + 0.5;
    bool inside_rect = xy.x >= u.k[2].x && xy.x <= u.k[2].z && xy.y >= u.k[2].y && xy.y <= u.k[2].w;
    if (method == 1) {
        vec4 acc = u.k[1].z > 0.5 ? vec4(0.0) : src_at(p);
        if (!inside_rect) {
            return acc;
        }
        precise vec4 added = acc + layer_tap(matrix_point(0, p)) * u.k[1].w;
        return added;
    }
    vec4 d = u.k[0].y > 0.5 ? vec4(0.0) : src_at(p);
    if (!inside_rect) {
        return d;
    }
    if (method == 2) {
        return layer_over(d, straight(aux_at(p)), u.k[1].x, u.k[1].y > 0.5);
    }
    precise vec4 mean = sample_sum(p, n) / float(n);
    return layer_over(d, straight(mean), u.k[1].x, u.k[1].y > 0.5);
}
