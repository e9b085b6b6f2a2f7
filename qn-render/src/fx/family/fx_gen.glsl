// Kind 34, gen: the layer generator, a solid or a gradient fill with the
// canvas's fill model, each pixel at its centre; the input is not read.
// k[0] = (fill: 0 solid, 1 linear, 2 radial, 3 conic; stops n); k[1] = end
// points (x1, y1, x2, y2); k[2] = the solid colour (code, straight alpha);
// table: stops of (position, R, G, B, A).
float stop_pos(int i) {
    return tabi(5 * i);
}

vec4 stop_colour(int i) {
    return vec4(tabi(5 * i + 1), tabi(5 * i + 2), tabi(5 * i + 3), tabi(5 * i + 4));
}

float gradient_t(int fill, vec2 c, vec2 a, vec2 b) {
    vec2 ab = b - a;
    vec2 ac = c - a;
    if (fill == 1) {
        precise float t = dot(ac, ab) / max(dot(ab, ab), 1e-6);
        return t;
    }
    if (fill == 2) {
        precise float t = length(ac) / max(1.0, length(ab));
        return t;
    }
    precise float turns = (atan(ac.y, ac.x) - atan(ab.y, ab.x)) / 6.283185307179586;
    return turns - floor(turns);
}

vec4 fx2(ivec2 p) {
    int fill = int(u.k[0].x);
    int n = int(u.k[0].y);
    if (fill == 0 || n < 1) {
        return u.k[2];
    }
    float t = clamp(gradient_t(fill, vec2(p) + 0.5, u.k[1].xy, u.k[1].zw), 0.0, 1.0);
    int lo = 0;
    for (int i = 0; i < n; ++i) {
        if (stop_pos(i) <= t) {
            lo = i;
        }
    }
    if (t <= stop_pos(0)) {
        return stop_colour(0);
    }
    if (lo >= n - 1) {
        return stop_colour(n - 1);
    }
    float p0 = stop_pos(lo);
    float p1 = stop_pos(lo + 1);
    precise float f = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0;
    // Canvas gradients mix their stops unpremultiplied.
    precise vec4 c = mix(stop_colour(lo), stop_colour(lo + 1), f);
    return stage8() ? clamp(roundEven(c), 0.0, 255.0) : c;
}
