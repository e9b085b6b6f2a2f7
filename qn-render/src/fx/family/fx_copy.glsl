// Kind 20, copy: moves a pixel between the working target and a raw
// intermediate with the conversion the graph makes as a filter of its own
// (premultiply, unpremultiply, alphaextract, extractplanes=r), then the
// write rounding k[0].y (0 none, 1 q8n, 2 q8t).
// The filter weighs a colour by its alpha and one more where a >> 1 is odd,
// so an opaque pixel keeps its colour.
vec4 premultiplied(vec4 v) {
    if (stage8()) {
        ivec4 c = code8(v);
        int w = c.a + ((c.a >> 1) & 1);
        return vec4(vec3((c.rgb * w + 128) >> 8), v.a);
    }
    precise vec3 m = v.rgb * v.a / 255.0;
    return vec4(m, v.a);
}

// Only partly transparent pixels change.
vec4 unpremultiplied(vec4 v) {
    if (!(v.a > 0.0 && v.a < 255.0)) {
        return v;
    }
    if (stage8()) {
        ivec4 c = code8(v);
        return vec4(vec3(min(c.rgb * 255 / c.a, ivec3(255))), v.a);
    }
    precise vec3 m = min(v.rgb * 255.0 / v.a, vec3(255.0));
    return vec4(m, v.a);
}

vec4 fx2(ivec2 p) {
    vec4 v = src_clamp(p);
    int mode = int(u.k[0].x);
    if (mode == 1) {
        v = premultiplied(v);
    } else if (mode == 2) {
        v = unpremultiplied(v);
    } else if (mode == 3) {
        v = vec4(v.a);
    } else if (mode == 4) {
        v.a = 255.0;
    } else if (mode == 5) {
        v = vec4(v.r);
    }
    int rounding = int(u.k[0].y);
    if (rounding == 1) {
        return q8n(v);
    }
    if (rounding == 2) {
        return q8t(v);
    }
    return v;
}
