// Kind 1, color with curves: gain, contrast around the middle, a 3 × 3
// saturation matrix, then curve tables, clamped after each step as the
// 8-bit graph writes between its filters.
// k[0] = (gain rgb, contrast); k[1..3] = matrix rows, k[1].w matrix present,
// k[2].w tables present, k[3].w first table row; k[4] = (gain present, 1 + contrast).

// lutrgb → lutrgb → colorchannelmixer → lutrgb, each step an integer code.
vec3 fx8(vec3 rgb) {
    precise vec3 v = roundEven(rgb * 255.0);
    if (u.k[4].x > 0.5) {
        precise vec3 g = v * u.k[0].xyz + 0.5;
        v = lut8(g);
    }
    if (u.k[0].w != 0.0) {
        precise vec3 t = (v - 128.0) * u.k[4].y + 128.0 + 0.5;
        v = lut8(t);
    }
    if (u.k[1].w > 0.5) {
        v = clamp(vec3(dot8(u.k[1].xyz, v), dot8(u.k[2].xyz, v), dot8(u.k[3].xyz, v)), 0.0, 255.0);
    }
    if (u.k[2].w > 0.5) {
        int row = int(u.k[3].w);
        precise vec3 t = 255.0 * vec3(tab_at(row, v.r / 255.0), tab_at(row + 1, v.g / 255.0),
                                      tab_at(row + 2, v.b / 255.0)) + 0.5;
        v = lut8(t);
    }
    return v / 255.0;
}

vec3 color_float(vec3 rgb) {
    precise vec3 v = clamp(rgb * u.k[0].xyz, 0.0, 1.0);
    if (u.k[0].w != 0.0) {
        precise vec3 t = (v - 0.5) * (1.0 + u.k[0].w) + 0.5;
        v = clamp(t, 0.0, 1.0);
    }
    if (u.k[1].w > 0.5) {
        precise vec3 m = vec3(dot(u.k[1].xyz, v), dot(u.k[2].xyz, v), dot(u.k[3].xyz, v));
        v = clamp(m, 0.0, 1.0);
    }
    if (u.k[2].w > 0.5) {
        int row = int(u.k[3].w);
        v = clamp(vec3(tab_at(row, v.r), tab_at(row + 1, v.g), tab_at(row + 2, v.b)), 0.0, 1.0);
    }
    return v;
}

vec4 fx(vec4 c, ivec2 p) {
    return vec4(stage8() ? fx8(c.rgb) : color_float(c.rgb), c.a);
}
